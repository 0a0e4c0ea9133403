// A setting change within one topology patches the network in place instead
// of rebuilding it; the two must play the same samples.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "amp_fixture.hpp"
#include "krt/core.hpp"

namespace {

struct Change {
    const char* name;
    std::function<void(krt::Setting&, int)> step;  // the k-th of a run of small moves
};

// Plays 64 samples of a tone between applies, as a glide does; the reference
// core is forced through the rebuild by forgetting what a retune may patch.
void compareGlide(const krt::Core& settled, const Change& ch) {
    SCOPED_TRACE(ch.name);
    krt::Core a = settled, b = settled;
    // The maps alone: a rebuild also finds the modal coordinates, which a
    // patch in place leaves behind, and the two round differently.
    a.runner.opt.modal = b.runner.opt.modal = false;
    krt::Setting s = settled.setting;
    double u[krt::NIN], ya[64], yb[64];
    long n = 0;
    // 40 applies: a long run of corrections from one full inversion, or for
    // the switches that move small resistors a full inversion each.
    for (int k = 0; k < 40; ++k) {
        ch.step(s, k);
        ASSERT_TRUE(a.retune(s));
        b.tunedRs.clear();
        b.apply(s);
        ASSERT_FALSE(b.tunedRs.empty());
        for (int i = 0; i < 64; ++i, ++n) {
            const double x = 0.4 * std::sin(0.013 * static_cast<double>(n));
            a.inputs(x, u);
            a.runner.step(u, ya);
            b.inputs(x, u);
            b.runner.step(u, yb);
            ASSERT_EQ(ya[0], yb[0]) << "apply " << k << " sample " << i;
        }
    }
    EXPECT_EQ(a.runner.history(), b.runner.history());
    EXPECT_EQ(a.compiler.nInc, b.compiler.nInc);
    EXPECT_EQ(a.compiler.nFull, b.compiler.nFull);
}

const std::vector<Change>& changes() {
    auto ramp = [](double krt::Setting::*knob, double from, double to) {
        return [=](krt::Setting& s, int k) { s.*knob = from + (to - from) * k / 39.0; };
    };
    static const std::vector<Change> all = {
        {"gain", ramp(&krt::Setting::gain, 0.5, 0.9)},
        {"bass", ramp(&krt::Setting::bass, 0.5, 0.05)},
        {"mid", ramp(&krt::Setting::mid, 0.5, 1.0)},
        {"treble", ramp(&krt::Setting::treble, 0.5, 0.2)},
        {"master", ramp(&krt::Setting::master, 0.5, 0.8)},
        {"mismatch", ramp(&krt::Setting::mismatch, 0.0, 0.1)},
        {"all knobs at once",
         [](krt::Setting& s, int k) {
             s.gain = 0.5 + 0.01 * k;
             s.bass = 0.5 - 0.01 * k;
             s.mid = 0.5 + 0.005 * k;
             s.treble = 0.5 - 0.005 * k;
             s.master = 0.5 + 0.002 * k;
         }},
        // Value-only switches, stepped every apply among the knob moves.
        {"midrange selector",
         [](krt::Setting& s, int k) {
             s.freq = k % 5;
             s.gain = 0.5 + 0.005 * k;
         }},
        {"ultra high",
         [](krt::Setting& s, int k) {
             s.ultraHi = k % 2;
             s.bass = 0.5 + 0.005 * k;
         }},
        {"taper", [](krt::Setting& s, int k) { s.taper = k % 3; }},
        // Topology switches exchange prepared networks.
        {"ultra low",
         [](krt::Setting& s, int k) {
             s.ultraLo = k % 3 == 1;
             s.gain = 0.5 + 0.005 * k;
         }},
        {"-15 dB jack",
         [](krt::Setting& s, int k) {
             s.jack15 = k % 2;
             s.master = 0.5 + 0.005 * k;
         }},
        {"2 ohm tap", [](krt::Setting& s, int k) { s.tap2 = k % 4 < 2; }},
        {"every switch",
         [](krt::Setting& s, int k) {
             s.ultraLo = k % 2;
             s.jack15 = k % 3 == 0;
             s.tap2 = k % 5 < 2;
             s.freq = k % 5;
             s.ultraHi = k % 7 < 3;
             s.bass = 0.5 + 0.01 * k;
         }},
    };
    return all;
}

TEST(Retune, PlaysWhatARebuildPlaysFullAmplifier) {
    for (const Change& ch : changes()) compareGlide(krttest::settledAmp(0).fullCore, ch);
}

TEST(Retune, PlaysWhatARebuildPlaysPreampAndSchematicSupply) {
    for (const Change& ch : changes()) compareGlide(krttest::settledAmp(1).preCore, ch);
    compareGlide(krttest::settledAmp(1).fullCore, changes().back());
}

TEST(Retune, OtherNetworksAndOutputsRebuild) {
    const krt::Core& settled = krttest::settledAmp(0).fullCore;
    const std::vector<std::function<void(krt::Setting&)>> other = {
        [](krt::Setting& s) { s.preampOnly = !s.preampOnly; },
        [](krt::Setting& s) { s.balOut = !s.balOut; },
        [](krt::Setting& s) { s.supply = 1; },
    };
    for (size_t i = 0; i < other.size(); ++i) {
        krt::Core c = settled;
        krt::Setting s = c.setting;
        s.ultraLo = true;
        other[i](s);
        EXPECT_FALSE(c.retune(s)) << i;
        EXPECT_FALSE(c.setting.ultraLo);
    }
    krt::Core c = settled;
    const std::vector<std::string> extra = {"K1"};
    c.extraOuts = &extra;
    krt::Setting s = c.setting;
    s.gain = 0.7;
    EXPECT_FALSE(c.retune(s));
    c.apply(s);
    EXPECT_EQ(c.net.outs.size(), settled.net.outs.size() + 1);
    s.gain = 0.6;
    EXPECT_TRUE(c.retune(s));
}

}  // namespace
