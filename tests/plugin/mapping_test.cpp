// From parameter values to the configuration key, the amplifier setting and
// the amplifier itself.
#include <gtest/gtest.h>

#include <cmath>

#include "krt/amp.hpp"
#include "plugin/ampcache.hpp"
#include "tests/rig/inproc.hpp"

namespace {

TEST(Mapping, ConfigurationKey) {
    struct Case {
        double psu, bal;
        int key;
    } cases[] = {
        {0, 0, 1}, {0, 1, 11}, {1, 0, 21}, {1, 1, 31}, {2, 0, 41}, {2, 1, 51},
        {1.6, 0, 41}, {1.49, 0.5, 31}, {0.49, 0.49, 1}, {0.5, 0, 21},
    };
    inproc::Host d;
    EXPECT_EQ(1, d.p->cfgWant());
    for (auto& c : cases) {
        d.set(16, c.psu);
        d.set(17, c.bal);
        EXPECT_EQ(c.key, d.p->cfgWant()) << c.psu << " " << c.bal;
    }
    d.set(13, 0);
    EXPECT_EQ(1, (d.set(16, 0), d.set(17, 0), d.p->cfgWant()));
}

TEST(Mapping, Target) {
    inproc::Host d;
    krt::Setting s = d.p->target();
    EXPECT_EQ(0.5, s.gain);
    EXPECT_EQ(2, s.freq);
    EXPECT_EQ(0.08, s.mismatch);
    struct Case {
        int id;
        double v;
        double (*field)(const krt::Setting&);
        double want;
    } cases[] = {
        {3, 2.5, [](const krt::Setting& x) { return double(x.freq); }, 3},
        {3, 1.49, [](const krt::Setting& x) { return double(x.freq); }, 1},
        {3, 4, [](const krt::Setting& x) { return double(x.freq); }, 4},
        {18, 8, [](const krt::Setting& x) { return x.mismatch; }, 0.08},
        {18, 0, [](const krt::Setting& x) { return x.mismatch; }, 0},
        {18, 10, [](const krt::Setting& x) { return x.mismatch; }, 0.10},
        {15, 1.6, [](const krt::Setting& x) { return double(x.taper); }, 2},
        {15, 1, [](const krt::Setting& x) { return double(x.taper); }, 1},
        {15, 0.4, [](const krt::Setting& x) { return double(x.taper); }, 0},
        {0, 2, [](const krt::Setting& x) { return x.gain; }, 0.2},
        {1, 7, [](const krt::Setting& x) { return x.bass; }, 0.7},
        {2, 10, [](const krt::Setting& x) { return x.mid; }, 1.0},
        {4, 0, [](const krt::Setting& x) { return x.treble; }, 0.0},
        {5, 3, [](const krt::Setting& x) { return x.master; }, 0.3},
        {6, 0.6, [](const krt::Setting& x) { return double(x.ultraHi); }, 1},
        {7, 0.5, [](const krt::Setting& x) { return double(x.ultraLo); }, 0},
        {8, 0.5, [](const krt::Setting& x) { return double(x.jack15); }, 1},
        {9, 0.4, [](const krt::Setting& x) { return double(x.tap2); }, 0},
        {17, 1, [](const krt::Setting& x) { return double(x.balOut); }, 1},
        {16, 2, [](const krt::Setting& x) { return double(x.supply); }, 0},
        {21, 1, [](const krt::Setting& x) { return double(x.preampOnly); }, 0},
    };
    for (auto& c : cases) {
        inproc::Host e;
        e.set(c.id, c.v);
        EXPECT_DOUBLE_EQ(c.want, c.field(e.p->target())) << c.id << " " << c.v;
    }
}

// One settled amplifier, copied for each case.
const krt::Amp& proto() {
    static auto a = newAmp(16000, 1, nullptr);
    return *a;
}

TEST(Mapping, KnobsOnlyMoveTheTarget) {
    inproc::Host d;
    krt::Amp a = proto();
    krt::Setting before = a.fullCore.setting;
    d.set(0, 8);
    d.set(18, 5);
    d.set(12, 250);
    d.set(20, 1);
    a.powered = false;
    d.p->applyTo(a, false);
    EXPECT_DOUBLE_EQ(0.8, a.target.gain);
    EXPECT_DOUBLE_EQ(0.05, a.target.mismatch);
    EXPECT_DOUBLE_EQ(0.25, a.inputLevel);
    EXPECT_TRUE(a.speaker);
    EXPECT_TRUE(a.powered);
    EXPECT_EQ(0, a.speakerMix);  // the amplifier blends it in itself
    EXPECT_EQ(before.gain, a.fullCore.setting.gain);  // no core re-applied
    EXPECT_EQ(before.mismatch, a.fullCore.setting.mismatch);
}

TEST(Mapping, SwitchesApplyAtOnce) {
    inproc::Host d;
    krt::Amp a = proto();
    d.set(7, 1);
    d.set(3, 0);
    d.set(0, 9);
    d.p->applyTo(a, false);
    EXPECT_TRUE(a.fullCore.setting.ultraLo);
    EXPECT_EQ(0, a.fullCore.setting.freq);
    EXPECT_EQ(0.5, a.fullCore.setting.gain);  // knobs still glide
    EXPECT_FALSE(a.fullCore.setting.preampOnly);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(a.fullCore.meter(k), a.refFull[k]);
}

TEST(Mapping, FullApplyJumpsToTheTarget) {
    inproc::Host d;
    krt::Amp a = proto();
    d.set(21, 1);
    d.set(20, 1);
    d.set(2, 1);
    a.rampCount = 17;
    a.poweredGain = 0.3;
    d.p->applyTo(a, true);
    EXPECT_EQ(1, a.coreMix);
    EXPECT_EQ(1, a.speakerMix);
    EXPECT_EQ(1, a.poweredGain);
    EXPECT_EQ(0, a.rampCount);
    EXPECT_TRUE(a.preCore.setting.preampOnly);
    EXPECT_DOUBLE_EQ(0.1, a.preCore.setting.mid);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(a.preCore.meter(k), a.refPre[k]);
    // The supply and BAL OUT of an amplifier come from its build, never from the parameters.
    d.set(16, 2);
    d.set(17, 1);
    d.p->applyTo(a, true);
    EXPECT_EQ(0, a.target.supply);
    EXPECT_EQ(0, a.target.balOut);
}

}  // namespace
