// From parameter values to the configuration key, the amplifier setting and
// the amplifier itself.
#include <gtest/gtest.h>

#include <cmath>

#include "krt/amp.hpp"
#include "plugin/ampcache.hpp"
#include "tests/rig/inproc.hpp"

namespace {

// Values are rounded first, halves upwards, then the key is 1 + 10 for BAL OUT + 20 per supply
// step. With psu 1.49 and bal 0.5 both round to 1, giving 1 + 10 + 20 = 31.
TEST(Mapping, ConfigurationKey) {
    struct Case {
        double psu, bal;
        int key;
    } cases[] = {
        {0, 0, 1},  {0, 1, 11},   {1, 0, 21},      {1, 1, 31},      {2, 0, 41},
        {2, 1, 51}, {1.6, 0, 41}, {1.49, 0.5, 31}, {0.49, 0.49, 1}, {0.5, 0, 21},
    };
    inproc::Host d;
    EXPECT_EQ(1, d.p->cfgWant());
    for (auto& c : cases) {
        d.set(P_SUPPLY, c.psu);
        d.set(P_BAL_OUT, c.bal);
        EXPECT_EQ(c.key, d.p->cfgWant()) << c.psu << " " << c.bal;
    }
}

// The units digit carries the factor that runs: the chosen one, halved until
// the internal rate is at most 384 kHz.
TEST(Mapping, ConfigurationKeyCarriesTheRunningFactor) {
    // Choice 3 means 8x. At 96000 that would be 768000, so it halves once to 4x, exactly 384000,
    // and the digit is 4. At 200000 even 2x gives 400000, so the digit falls to 1. At 768000 the
    // factor is still 1, as it cannot go lower. The other digits add as before: choice 1.4 rounds
    // to 1, so 2x with supply 2 gives 42.
    struct Case {
        double os, rate, psu;
        int key;
    } cases[] = {
        {0, 48000, 0, 1},    {1, 48000, 0, 2},   {2, 48000, 0, 4},    {3, 48000, 0, 8},  {3, 44100, 0, 8},
        {3, 96000, 0, 4},    {2, 96000, 0, 4},   {3, 192000, 0, 2},   {2, 192000, 0, 2}, {1, 192000, 0, 2},
        {3, 176400, 0, 2},   {1, 384000, 0, 1},  {3, 768000, 0, 1},   {3, 200000, 0, 1}, {2, 48000, 1, 24},
        {1.4, 48000, 2, 42}, {2.6, 48000, 0, 8}, {0.49, 48000, 0, 1}, {3, 8000, 0, 8},   {1, 96000, 1, 22},
    };
    inproc::Host d;
    for (auto& c : cases) {
        // The rate is written straight into the plug-in, so the key is worked out without
        // activating or building an amplifier.
        d.p->sampleRate = c.rate;
        d.set(P_OVERSAMPLING, c.os);
        // The host is shared by the cases, so supply is set even when it is 0; otherwise the 1 or
        // 2 of an earlier case would stay in the key.
        d.set(P_SUPPLY, c.psu);
        EXPECT_EQ(c.key, d.p->cfgWant()) << c.os << " at " << c.rate;
    }
}

TEST(Mapping, Target) {
    inproc::Host d;
    // With no parameter touched, target() gives the defaults in the amplifier's units: gain 5 of
    // 10 becomes 0.5, and a mismatch of 8 percent becomes 0.08.
    krt::Setting s = d.p->target();
    EXPECT_EQ(0.5, s.gain);
    EXPECT_EQ(2, s.freq);
    EXPECT_EQ(0.08, s.mismatch);
    // Knobs are divided by 10 and the mismatch by 100, while choices are rounded: frequency 2.5
    // gives 3 and 1.49 gives 1. At exactly 0.5 the switches differ: P_JACK reads as on, P_ULTRA_LO
    // as off. Supply and signal tap stay 0 in the target whatever the parameter says, but BAL OUT
    // is passed on.
    struct Case {
        int id;
        double v;
        // A lambda without captures converts to a plain function pointer, so one table can read
        // fields of different types, with the result compared as double.
        double (*field)(const krt::Setting&);
        double want;
    } cases[] = {
        {P_FREQ, 2.5, [](const krt::Setting& x) { return double(x.freq); }, 3},
        {P_FREQ, 1.49, [](const krt::Setting& x) { return double(x.freq); }, 1},
        {P_FREQ, 4, [](const krt::Setting& x) { return double(x.freq); }, 4},
        {P_MISMATCH, 8, [](const krt::Setting& x) { return x.mismatch; }, 0.08},
        {P_MISMATCH, 0, [](const krt::Setting& x) { return x.mismatch; }, 0},
        {P_MISMATCH, 10, [](const krt::Setting& x) { return x.mismatch; }, 0.10},
        {P_TAPER, 1.6, [](const krt::Setting& x) { return double(x.taper); }, 2},
        {P_TAPER, 1, [](const krt::Setting& x) { return double(x.taper); }, 1},
        {P_TAPER, 0.4, [](const krt::Setting& x) { return double(x.taper); }, 0},
        {P_GAIN, 2, [](const krt::Setting& x) { return x.gain; }, 0.2},
        {P_BASS, 7, [](const krt::Setting& x) { return x.bass; }, 0.7},
        {P_MID, 10, [](const krt::Setting& x) { return x.mid; }, 1.0},
        {P_TREBLE, 0, [](const krt::Setting& x) { return x.treble; }, 0.0},
        {P_MASTER, 3, [](const krt::Setting& x) { return x.master; }, 0.3},
        {P_ULTRA_HI, 0.6, [](const krt::Setting& x) { return double(x.ultraHi); }, 1},
        {P_ULTRA_LO, 0.5, [](const krt::Setting& x) { return double(x.ultraLo); }, 0},
        {P_JACK, 0.5, [](const krt::Setting& x) { return double(x.jack15); }, 1},
        {P_OUT_TAP, 0.4, [](const krt::Setting& x) { return double(x.tap2); }, 0},
        {P_BAL_OUT, 1, [](const krt::Setting& x) { return double(x.balOut); }, 1},
        {P_SUPPLY, 2, [](const krt::Setting& x) { return double(x.supply); }, 0},
        {P_SIGNAL_TAP, 1, [](const krt::Setting& x) { return double(x.preampOnly); }, 0},
    };
    for (auto& c : cases) {
        // A new host per case keeps the other parameters at their defaults, so a value set by one
        // row cannot hide a mistake in the next.
        inproc::Host e;
        e.set(c.id, c.v);
        EXPECT_DOUBLE_EQ(c.want, c.field(e.p->target())) << c.id << " " << c.v;
    }
}

// One settled amplifier, copied for each case.
const krt::Amp& proto() {
    // Built on first use and then kept for the rest of the program. The const reference makes the
    // tests copy it before they change anything, so they start from the same state in whatever
    // order they run.
    static auto a = newAmp(16000, 1, nullptr);
    return *a;
}

TEST(Mapping, KnobsOnlyMoveTheTarget) {
    inproc::Host d;
    krt::Amp a = proto();
    // Taken before applyTo(), so the core's own setting can be compared afterwards: a knob may
    // change the target but must not reach the core directly.
    krt::Setting before = a.fullCore.setting;
    d.set(P_GAIN, 8);
    d.set(P_MISMATCH, 5);
    d.set(P_IN_LEVEL, 250);
    d.set(P_SPEAKER, 1);
    // Switched off by hand, so the check below proves that applyTo() writes the power state from
    // its parameter, which is on by default.
    a.powered = false;
    d.p->applyTo(a, false);
    EXPECT_DOUBLE_EQ(0.8, a.target.gain);
    EXPECT_DOUBLE_EQ(0.05, a.target.mismatch);
    // The level parameter is in millivolts and the amplifier's in volts: 250 becomes 0.25.
    EXPECT_DOUBLE_EQ(0.25, a.inputLevel);
    EXPECT_TRUE(a.speaker);
    EXPECT_TRUE(a.powered);
    EXPECT_EQ(0, a.speakerMix);                       // the amplifier blends it in itself
    EXPECT_EQ(before.gain, a.fullCore.setting.gain);  // no core re-applied
    EXPECT_EQ(before.mismatch, a.fullCore.setting.mismatch);
}

// With the second argument false, switch positions still go into the running core at once, as they
// have no values between to glide through. The gain set in the same call stays at 0.5 in the core.
TEST(Mapping, SwitchesApplyAtOnce) {
    inproc::Host d;
    krt::Amp a = proto();
    d.set(P_ULTRA_LO, 1);
    d.set(P_FREQ, 0);
    d.set(P_GAIN, 9);
    d.p->applyTo(a, false);
    EXPECT_TRUE(a.fullCore.setting.ultraLo);
    EXPECT_EQ(0, a.fullCore.setting.freq);
    EXPECT_EQ(0.5, a.fullCore.setting.gain);  // knobs still glide
    EXPECT_FALSE(a.fullCore.setting.preampOnly);
    // The six reference readings must agree with the core as it now stands, so they have to be
    // taken again after a switch has changed its setting.
    for (int k = 0; k < 6; ++k) EXPECT_EQ(a.fullCore.meter(k), a.refFull[k]);
}

TEST(Mapping, FullApplyJumpsToTheTarget) {
    inproc::Host d;
    krt::Amp a = proto();
    d.set(P_SIGNAL_TAP, 1);
    d.set(P_SPEAKER, 1);
    d.set(P_MID, 1);
    // The copy is put in the middle of a ramp and of a power fade, so a full apply has to end both
    // rather than let them run on.
    a.rampCount = 17;
    a.poweredGain = 0.3;
    d.p->applyTo(a, true);
    // The signal tap is chosen through this mix between the two cores: 1 means the preamp core is
    // heard alone.
    EXPECT_EQ(1, a.coreMix);
    EXPECT_EQ(1, a.speakerMix);
    EXPECT_EQ(1, a.poweredGain);
    EXPECT_EQ(0, a.rampCount);
    EXPECT_TRUE(a.preCore.setting.preampOnly);
    EXPECT_DOUBLE_EQ(0.1, a.preCore.setting.mid);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(a.preCore.meter(k), a.refPre[k]);
    // The supply and BAL OUT of an amplifier come from its build, never from the parameters.
    d.set(P_SUPPLY, 2);
    d.set(P_BAL_OUT, 1);
    // Even a full apply must leave these two alone. For BAL OUT that means overriding what
    // target() returns, since that does follow the parameter. A change of either needs an
    // amplifier built for another key.
    d.p->applyTo(a, true);
    EXPECT_EQ(0, a.target.supply);
    EXPECT_EQ(0, a.target.balOut);
}

}  // namespace
