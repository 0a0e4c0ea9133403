#include "spkv/filter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace {

using cd = std::complex<double>;
constexpr double PI = std::numbers::pi;

// The cabinet the processor designs with.
spkv::Params cabinet() {
    spkv::Params p;
    p.re = 6.0;
    p.le = 1e-4;
    p.r2 = 20;
    p.fres = 49.8;
    p.qms = 4.0;
    p.qes = 0.896;
    p.vas = 40;
    p.vb = 32;
    p.lpHz = 7000;
    p.lpQ = 0.7;
    p.hpHz = 0;
    p.hpQ = 0.7;
    return p;
}

cd zInvAt(double hz, double fs) { return std::polar(1.0, -2.0 * PI * hz / fs); }

// Analog frequency the bilinear transform maps the digital frequency hz onto.
double warped(double hz, double fs) { return 2.0 * fs * std::tan(PI * hz / fs); }

// Cone acceleration of a voltage-driven driver from its lumped model, written
// from the circuit: Cmes s Zm / (re + ZL + Zm).
cd driverModel(double re, double le, double r2, double fc, double qe, double res, double w) {
    const cd s(0.0, w);
    const double wc = 2.0 * PI * fc;
    const double cmes = qe / (wc * re);
    const double lces = 1.0 / (wc * wc * cmes);
    const cd zm = 1.0 / (1.0 / res + 1.0 / (s * lces) + s * cmes);
    const cd zl = s * le * r2 / (r2 + s * le);
    return cmes * s * zm / (re + zl + zm);
}

// Stability of a section from its impulse response: a stable section's
// tail shrinks geometrically, an unstable one grows or stalls.
bool decays(spkv::IIR s, int n) {
    for (double& v : s.z) v = 0;
    double head = 0, tail = 0;
    for (int i = 0; i < n; ++i) {
        const double y = spkv::run(s, i == 0 ? 1.0 : 0.0);
        if (!std::isfinite(y)) return false;
        if (i < n / 2)
            head = std::max(head, std::abs(y));
        else
            tail = std::max(tail, std::abs(y));
    }
    return tail < 1e-6 * head;
}

// Amplitude of a sine at hz after the filter has settled, by projection onto
// sin and cos over whole periods.
double sineGain(spkv::Filter f, double hz, double fs) {
    const int settle = static_cast<int>(fs);  // 1 s
    const int periods = 50;
    const int n = static_cast<int>(std::lround(periods * fs / hz));
    for (int i = 0; i < settle; ++i) f.run(std::sin(2.0 * PI * hz * i / fs));
    double sc = 0, cc = 0;
    for (int i = settle; i < settle + n; ++i) {
        const double ph = 2.0 * PI * hz * i / fs;
        const double y = f.run(std::sin(ph));
        sc += y * std::sin(ph);
        cc += y * std::cos(ph);
    }
    return 2.0 * std::hypot(sc, cc) / n;
}

TEST(SpeakerFilter, UnityAtOneKilohertzAcrossRatesAndParameters) {
    spkv::Params withExtras = cabinet();
    withExtras.hpHz = 35;
    withExtras.peaks = {{250, 1.5, 4}, {2500, 2, -6}};
    const spkv::Params sets[] = {cabinet(), spkv::Params{}, withExtras};
    for (const spkv::Params& p : sets) {
        for (double fs : {22050.0, 44100.0, 48000.0, 96000.0, 192000.0}) {
            spkv::Filter f;
            f.design(p, fs);
            EXPECT_NEAR(std::abs(f.response(1000.0)), 1.0, 1e-12) << fs;
            EXPECT_NEAR(sineGain(f, 1000.0, fs), 1.0, 2e-3) << fs;
        }
    }
}

TEST(SpeakerFilter, DriverMatchesTheClosedBoxModel) {
    // Box of the processor's cabinet: resonance 74.7 Hz, Qe 1.344, Res 26.7857 ohms.
    const double fs = 48000;
    spkv::Filter f;
    f.design(cabinet(), fs);
    ASSERT_EQ(f.drv.order, 3);
    const cd refD = spkv::sectionResponse(f.drv, zInvAt(1000, fs));
    const cd refA = driverModel(6.0, 1e-4, 20, 74.7, 1.344, 26.7857, warped(1000, fs));
    for (double hz : {20.0, 50.0, 74.7, 120.0, 400.0, 3000.0, 12000.0, 20000.0}) {
        const cd d = spkv::sectionResponse(f.drv, zInvAt(hz, fs)) / refD;
        const cd a = driverModel(6.0, 1e-4, 20, 74.7, 1.344, 26.7857, warped(hz, fs)) / refA;
        EXPECT_NEAR(std::abs(d / a), 1.0, 1e-5) << hz;
        EXPECT_NEAR(std::arg(d / a), 0.0, 1e-5) << hz;
    }
}

TEST(SpeakerFilter, NoBoxIsFreeAir) {
    spkv::Params p = cabinet();
    p.vb = 0;
    const double fs = 44100;
    spkv::Filter f;
    f.design(p, fs);
    const double res = p.qms * p.re / p.qes;
    const cd refD = spkv::sectionResponse(f.drv, zInvAt(1000, fs));
    const cd refA = driverModel(p.re, p.le, p.r2, p.fres, p.qes, res, warped(1000, fs));
    for (double hz : {30.0, 49.8, 80.0, 500.0, 8000.0}) {
        const cd d = spkv::sectionResponse(f.drv, zInvAt(hz, fs)) / refD;
        const cd a = driverModel(p.re, p.le, p.r2, p.fres, p.qes, res, warped(hz, fs)) / refA;
        EXPECT_NEAR(std::abs(d / a), 1.0, 1e-9) << hz;
    }
}

TEST(SpeakerFilter, LowPassCornerIsPrewarped) {
    // A second-order low-pass has magnitude Q at its corner.
    for (double fs : {44100.0, 48000.0, 96000.0}) {
        spkv::Filter f;
        f.design(cabinet(), fs);
        ASSERT_EQ(f.lp.order, 2);
        EXPECT_NEAR(std::abs(spkv::sectionResponse(f.lp, zInvAt(7000, fs))), 0.7, 1e-9) << fs;
        EXPECT_NEAR(std::abs(spkv::sectionResponse(f.lp, 1.0)), 1.0, 1e-12);
    }
}

TEST(SpeakerFilter, ValidCornerDesignIsUnchangedAt48k) {
    const double fs = 48000;
    spkv::Filter f;
    f.design(cabinet(), fs);
    const double wp = 2.0 * fs * std::tan(2.0 * PI * 7000 / (2.0 * fs));
    const double num[3] = {wp * wp, 0, 0};
    const double den[3] = {wp * wp, wp / 0.7, 1};
    double b[3], a[3];
    spkv::bilinear(num, den, fs, b, a);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(f.lp.b[i], b[i]);
        EXPECT_EQ(f.lp.a[i], a[i]);
    }
}

TEST(SpeakerFilter, LowSampleRatesStayStableAndFinite) {
    // At these rates the 7 kHz corner is at or above Nyquist.
    for (double fs : {8000.0, 11025.0, 1234.5678}) {
        spkv::Params p = cabinet();
        p.hpHz = 0.4 * fs;  // a high-pass far up the band, too
        spkv::Filter f;
        f.design(p, fs);
        EXPECT_TRUE(std::isfinite(f.gain)) << fs;
        EXPECT_GT(f.gain, 0.0);
        EXPECT_TRUE(decays(f.drv, 200000)) << fs;
        EXPECT_TRUE(decays(f.lp, 20000)) << fs;
        EXPECT_TRUE(decays(f.hp, 20000)) << fs;
        // The corner is held at 0.45 fs, where the section has magnitude Q.
        EXPECT_NEAR(std::abs(spkv::sectionResponse(f.lp, zInvAt(0.45 * fs, fs))), 0.7, 1e-9) << fs;

        double peak = 0;
        for (int i = 0; i < 4 * static_cast<int>(fs); ++i) {
            const double y = f.run(std::sin(2.0 * PI * 0.1234 * i) * (i % 97 == 0 ? 5.0 : 1.0));
            ASSERT_TRUE(std::isfinite(y)) << fs;
            peak = std::max(peak, std::abs(y));
        }
        EXPECT_LT(peak, 1e3) << fs;
    }
}

TEST(SpeakerFilter, ZeroCornersGivePassThroughSections) {
    spkv::Params p = cabinet();
    p.lpHz = 0;
    p.hpHz = 0;
    spkv::Filter f;
    f.design(p, 48000);
    EXPECT_EQ(f.lp.order, 0);
    EXPECT_EQ(f.hp.order, 0);
    for (double x : {0.0, 1.0, -3.25, 1e6}) {
        EXPECT_EQ(spkv::run(f.lp, x), x);
        EXPECT_EQ(spkv::run(f.hp, x), x);
    }
    for (double v : f.lp.z) EXPECT_EQ(v, 0.0);
}

TEST(SpeakerFilter, PeakingSections) {
    const double fs = 48000;
    spkv::Params p = cabinet();
    p.peaks = {{300, 0.8, 0.0}, {2000, 3, 6}, {0.48 * fs, 1, 3}, {0.49 * fs, 1, 3}};
    spkv::Filter f;
    f.design(p, fs);
    ASSERT_EQ(f.extra.size(), 4u);
    for (const spkv::IIR& s : f.extra) EXPECT_EQ(s.order, 2);
    // 0 dB is flat.
    for (double hz : {1.0, 100.0, 300.0, 5000.0, 23000.0})
        EXPECT_NEAR(std::abs(spkv::sectionResponse(f.extra[0], zInvAt(hz, fs))), 1.0, 1e-12) << hz;
    // +6 dB at the centre, none at DC.
    EXPECT_NEAR(20 * std::log10(std::abs(spkv::sectionResponse(f.extra[1], zInvAt(2000, fs)))), 6.0, 1e-9);
    EXPECT_NEAR(std::abs(spkv::sectionResponse(f.extra[1], 1.0)), 1.0, 1e-12);
    // Beyond 0.477 fs the prewarp is held at tan 1.5, so both give one section.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(f.extra[2].b[i], f.extra[3].b[i]);
        EXPECT_EQ(f.extra[2].a[i], f.extra[3].a[i]);
    }
    EXPECT_TRUE(decays(f.extra[3], 20000));
}

TEST(SpeakerFilter, RedesignClearsState) {
    spkv::Filter f;
    f.design(cabinet(), 48000);
    spkv::Filter fresh = f;
    for (int i = 0; i < 1000; ++i) f.run(std::sin(0.05 * i));
    EXPECT_NE(f.drv.z[0], 0.0);
    f.design(cabinet(), 48000);
    for (int i = 0; i < 100; ++i) {
        const double x = std::cos(0.1 * i);
        EXPECT_EQ(f.run(x), fresh.run(x));
    }
    f.clear();
    for (double v : f.drv.z) EXPECT_EQ(v, 0.0);
    for (double v : f.lp.z) EXPECT_EQ(v, 0.0);
}

TEST(SpeakerFilter, SectionRunMatchesItsTransferFunction) {
    // Impulse response of the run helper against the DFT of the coefficients'
    // response: checks the transposed direct form against b/a.
    spkv::Filter f;
    f.design(cabinet(), 48000);
    const int n = 4096;
    std::vector<double> h(n);
    spkv::IIR s = f.drv;
    for (int i = 0; i < n; ++i) h[i] = spkv::run(s, i == 0 ? 1.0 : 0.0);
    for (int bin : {3, 40, 700}) {
        cd sum = 0;
        for (int i = 0; i < n; ++i) sum += h[i] * std::polar(1.0, -2.0 * PI * bin * i / n);
        const cd want = spkv::sectionResponse(f.drv, std::polar(1.0, -2.0 * PI * bin / n));
        EXPECT_NEAR(std::abs(sum - want), 0.0, 1e-6 * std::abs(want)) << bin;
    }
}

TEST(SpeakerFilter, BilinearMapsDcAndInfinity) {
    // H(s) = (1 + 2s + 3s^2) / (4 + 5s + 6s^2): z = 1 is s = 0, z = -1 is s = infinity.
    const double num[3] = {1, 2, 3};
    const double den[3] = {4, 5, 6};
    spkv::IIR s;
    s.order = 2;
    spkv::bilinear(num, den, 1000, s.b, s.a);
    EXPECT_EQ(s.a[0], 1.0);
    EXPECT_NEAR(std::abs(spkv::sectionResponse(s, 1.0) - 0.25), 0.0, 1e-14);
    EXPECT_NEAR(std::abs(spkv::sectionResponse(s, -1.0) - 0.5), 0.0, 1e-12);
    // And at a warped frequency it equals the analog response.
    const double fs = 1000, hz = 123;
    const cd sj(0, warped(hz, fs));
    const cd want = (1.0 + 2.0 * sj + 3.0 * sj * sj) / (4.0 + 5.0 * sj + 6.0 * sj * sj);
    EXPECT_NEAR(std::abs(spkv::sectionResponse(s, zInvAt(hz, fs)) - want), 0.0, 1e-12);
}

}  // namespace
