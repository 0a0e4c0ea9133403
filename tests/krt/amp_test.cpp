/*
 * Checks krt::Amp through blocks of samples and the state it leaves behind: level against the
 * network's own response, clipping, bad input, restart, gain glide, power fade and preamp tap.
 * Apart from the uninitialised case, each test works on its own settled amplifier taken from the
 * shared cache, sets fields directly and then calls process, which overwrites the input buffer
 * with the output. Times follow from the 48 kHz rate, so 48 samples are 1 ms.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "amp_fixture.hpp"
#include "krt/amp.hpp"

namespace {

using krttest::settledAmp;
using krttest::toneAmplitude;

std::vector<float> sine(double f, double fs, double amp, size_t n) {
    std::vector<float> x(n);
    for (size_t k = 0; k < n; ++k) x[k] = static_cast<float>(amp * std::sin(2 * M_PI * f * k / fs));
    return x;
}

TEST(Amp, BlockBeforeInitIsSilent) {
    krt::Amp a;
    // Non-zero input, so a process call that returned without writing the buffer would fail here.
    std::vector<float> x(64, 0.5f);
    a.process(x.data(), 64);
    for (float v : x) EXPECT_EQ(v, 0.0f);
}

// The small-signal response of the compiled network at its operating point
// must agree with what the sample-by-sample simulation produces for a tiny
// sine (1 mV at the instrument input).
TEST(Amp, SmallSignalResponseMatchesTimeDomain) {
    const double fs = 48000;
    for (bool preamp : {false, true}) {
        for (double f : {100.0, 1000.0, 5000.0}) {
            // A copy, because the cached amplifier is shared and must stay as it settled.
            krt::Amp a = settledAmp(0);
            a.inputLevel = 0.1;
            a.preampTap = preamp;
            std::vector<float> warm(2400, 0.0f);  // lets the path switch finish
            a.process(warm.data(), static_cast<int>(warm.size()));
            const krt::Core& c = preamp ? a.preCore : a.fullCore;
            // The sine's 0.01 times inputLevel 0.1 is the 0.001 V here; 60 converts volts to
            // sample units, as the power test does in reverse.
            double predicted = std::abs(c.response(f)) * 0.001 / 60.0;
            std::vector<float> x = sine(f, fs, 0.01, 24000);
            a.process(x.data(), static_cast<int>(x.size()));
            // Skipping 9600 samples drops the onset, and the 14400 left hold whole periods of each
            // frequency (30 at 100 Hz), so the fit is not skewed by a partial one.
            double measured = toneAmplitude(x, 9600, f, fs);
            double db = 20 * std::log10(measured / predicted);
            std::printf("%s %6.0f Hz: response %.5g, simulated %.5g (%+.3f dB)\n", preamp ? "preamp" : "full  ", f,
                        predicted, measured, db);
            EXPECT_LT(std::fabs(db), 0.5) << (preamp ? "preamp " : "full ") << f << " Hz";
        }
    }
}

TEST(Amp, LoudInputClipsNearRatedPower) {
    krt::Amp a = settledAmp(0);
    a.inputLevel = 2.0;  // full-scale samples are 2 V at the instrument
    a.target.gain = 1.0;
    a.target.master = 1.0;
    std::vector<float> x = sine(110, 48000, 1.0, 48000);
    a.process(x.data(), static_cast<int>(x.size()));
    double peak = 0, sq = 0;
    // The first half second passes the gain glide and onset; the rest is 24000 samples, the
    // divisor below, or 55 periods of 110 Hz.
    for (size_t k = 24000; k < x.size(); ++k) {
        ASSERT_TRUE(std::isfinite(x[k]));
        peak = std::max(peak, static_cast<double>(std::fabs(x[k])));
        sq += x[k] * x[k];
    }
    double vrms = std::sqrt(sq / 24000) * 60.0;
    double watts = vrms * vrms / 4.0;
    std::printf("2 V drive: output peak %.3f FS, %.1f W into 4 ohm\n", peak, watts);
    EXPECT_LT(peak, 1.6);
    // 150 W into 4 ohm is about 24.5 V rms, or 0.41 in sample units.
    EXPECT_GT(watts, 150.0);
    EXPECT_LT(watts, 600.0);
}

TEST(Amp, NonFiniteAndHugeInputs) {
    const krt::Amp& base = settledAmp(0);
    struct Case {
        float in, level, same;  // input, inputLevel, an input that must give the same output
    };
    // Non-finite samples must act as silence. For the limit, 40 times level 0.5 is exactly 20 V,
    // while 1000 would be 500 V.
    const Case cases[] = {
        {NAN, 0.1f, 0.0f},       {INFINITY, 0.1f, 0.0f},
        {-INFINITY, 0.1f, 0.0f}, {1000.0f, 0.5f, 40.0f},  // both limited to 20 V
        {-1e30f, 0.5f, -40.0f},
    };
    for (const Case& c : cases) {
        krt::Amp a = base, b = base;
        a.inputLevel = b.inputLevel = c.level;
        std::vector<float> xa(256, c.in), xb(256, c.same);
        a.process(xa.data(), 256);
        b.process(xb.data(), 256);
        for (int k = 0; k < 256; ++k) {
            ASSERT_TRUE(std::isfinite(xa[k]));
            ASSERT_EQ(xa[k], xb[k]) << "input " << c.in << " sample " << k;
        }
    }
}

TEST(Amp, CopyGivesBitIdenticalOutput) {
    krt::Amp a = settledAmp(1);
    krt::Amp b = a;
    std::vector<float> x = sine(82.4, 48000, 0.5, 9600), y = x;
    a.target.gain = b.target.gain = 0.9;  // glide included
    a.process(x.data(), static_cast<int>(x.size()));
    b.process(y.data(), static_cast<int>(y.size()));
    EXPECT_EQ(x, y);
}

TEST(Amp, DivergenceGuardMutesRestartsAndRecovers) {
    krt::Amp a = settledAmp(0);
    // Force the simulation off the rails: a wildly wrong capacitor history.
    a.fullCore.runner.physical();
    for (double& x : a.fullCore.runner.xPhys) x = 1e6;
    std::vector<float> blk(1, 0.0f);
    int firstBad = -1;
    // Single-sample blocks pin down the restart: holdOff rising across a call marks it, and blk
    // then holds that very sample's output.
    for (int n = 0; n < 64 && firstBad < 0; ++n) {
        blk[0] = 0.0f;
        int before = a.holdOff;
        a.process(blk.data(), 1);
        if (a.holdOff > before) firstBad = n;
    }
    ASSERT_GE(firstBad, 0) << "no restart happened";
    EXPECT_EQ(blk[0], 0.0f);
    EXPECT_EQ(a.holdOff, 4799);
    // After the restart the amplifier plays again.
    std::vector<float> x = sine(220, 48000, 0.3, 9600);
    a.process(x.data(), static_cast<int>(x.size()));
    // Measured from sample 4800, past the 4799 still held off.
    EXPECT_GT(toneAmplitude(x, 4800, 220, 48000), 1e-3);
    for (float v : x) ASSERT_TRUE(std::isfinite(v));
}

TEST(Amp, GlideMovesEvery64SamplesAndSnaps) {
    krt::Amp a = settledAmp(0);
    krt::Setting s = a.fullCore.setting;
    s.gain = 0.2;
    a.fullCore.apply(s);
    a.target.gain = 0.8;
    // Starts the 64-sample count afresh, so 63 samples leave the gain alone and the next one moves
    // it.
    a.rampCount = 0;
    // A 15 ms time constant gives about 0.085 per step, so the first goes from 0.2 to about 0.251.
    const double rate = 1 - std::exp(-64 / (0.015 * 48000));
    std::vector<float> blk(64, 0.0f);
    double g = 0.2;
    for (int step = 0; step < 5; ++step) {
        a.process(blk.data(), 63);
        EXPECT_EQ(a.fullCore.setting.gain, g);
        a.process(blk.data(), 1);
        g += rate * (0.8 - g);
        EXPECT_NEAR(a.fullCore.setting.gain, g, 1e-12);
    }
    std::vector<float> tail(48000, 0.0f);
    a.process(tail.data(), static_cast<int>(tail.size()));
    // Exact equality, since exponential steps alone need not land on the target.
    EXPECT_EQ(a.fullCore.setting.gain, 0.8);
}

TEST(Amp, PowerSwitchFadesOver20ms) {
    krt::Amp a = settledAmp(0);
    std::vector<float> x = sine(220, 48000, 0.5, 4800);
    a.process(x.data(), 2400);
    a.powered = false;
    a.process(x.data() + 2400, 2400);
    EXPECT_EQ(a.poweredGain, 0.0);
    // 960 samples are the 20 ms fade; sample 100 below is still inside it.
    for (int k = 2400 + 960; k < 4800; ++k) EXPECT_EQ(x[k], 0.0f);
    EXPECT_GT(std::fabs(x[2400 + 100]), 0.0f);
}

TEST(Amp, PreampTapSwitchesCoresAndMeters) {
    krt::Amp a = settledAmp(0);
    a.preampTap = true;
    std::vector<float> x = sine(220, 48000, 0.5, 4800);
    a.process(x.data(), 960);
    EXPECT_EQ(a.coreMix, 1.0);
    // Cleared once the crossfade is complete, so meters 3 to 5 show only what the preamp path
    // adds.
    for (double& m : a.meterAcc) m = 0;
    a.process(x.data() + 960, 3840);
    EXPECT_GT(a.meterAcc[0], 0.0);
    for (int k = 3; k < 6; ++k) EXPECT_EQ(a.meterAcc[k], 0.0);
    for (float v : x) ASSERT_TRUE(std::isfinite(v));
}

}  // namespace
