// The oversampled amplifier: its filters, its alignment with 1x and what it
// is for, fewer aliases of a driven note.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "krt/amp.hpp"

namespace {

krt::Amp ampAt(double fs, int factor, double gain) {
    krt::Setting s;
    s.gain = gain;
    s.master = 0.7;
    s.mismatch = 0.08;
    krt::Amp a;
    a.init(fs, factor, krt::Parts(), s, nullptr);
    a.inputLevel = 1.0;
    return a;
}

// Gain in dB of the prototype filter at f, for a host at fs.
double gainDb(const krt::Amp& a, double f, double fs) {
    std::complex<double> z = 0;
    const double w = 2 * M_PI * f / (fs * a.oversampling);
    for (size_t i = 0; i < a.fir.size(); ++i) z += a.fir[i] * std::polar(1.0, -w * double(i));
    return 20 * std::log10(std::abs(z));
}

TEST(Oversampling, FiltersPassTheBandAndStopWhatWouldFoldIntoIt) {
    for (int m : {2, 4, 8}) {
        const double fs = 48000;
        krt::Amp a = ampAt(fs, m, 0.5);
        ASSERT_EQ(size_t(32 * m - 1), a.fir.size());
        for (double f = 0; f <= 20000; f += 250) EXPECT_NEAR(0.0, gainDb(a, f, fs), 0.05) << m << "x at " << f;
        // From 28 kHz on, a component would fold back below 20 kHz.
        double worst = -1000;
        for (double f = 28000; f <= fs * m / 2; f += 125) worst = std::max(worst, gainDb(a, f, fs));
        EXPECT_LT(worst, -80) << m << "x";
    }
}

// A constant input reaches the amplifier constant at every internal sample:
// phases whose sums differ put a pattern at the host's rate into it, which
// the amplifier's gain carries and the solver's start cannot follow.
TEST(Oversampling, EveryPhaseOfTheUpsamplerPassesAConstantAlike) {
    for (int m : {2, 4, 8}) {
        const krt::Amp a = ampAt(48000, m, 0.5);
        ASSERT_EQ(size_t(32 * m), a.poly.size());
        for (int r = 0; r < m; ++r) {
            double sum = 0;
            for (int c = 0; c < 32; ++c) sum += a.poly[size_t(r * 32 + c)];
            EXPECT_NEAR(1.0, m * sum, 1e-12) << m << "x, phase " << r;
        }
    }
}

// Output of a short smooth click at rest, without the plug-in's delay at 1x.
std::vector<float> click(int factor) {
    krt::Amp a = ampAt(48000, factor, 0.5);
    std::vector<float> x(2400, 0.0f);
    for (int k = 0; k < 48; ++k) x[size_t(1000 + k)] = float(0.01 * (0.5 - 0.5 * std::cos(2 * M_PI * k / 48)));
    a.process(x.data(), int(x.size()));
    return x;
}

TEST(Oversampling, OutputLagsOneXByExactlyTheReportedLatency) {
    const std::vector<float> one = click(1);
    for (int m : {2, 4}) {
        const std::vector<float> os = click(m);
        // The lag at which the oversampled output best matches 1x delayed by 31 samples.
        int best = 0;
        double bestDot = -1;
        for (int lag = -4; lag <= 4; ++lag) {
            double dot = 0;
            for (size_t k = 900; k + 40 < one.size(); ++k) dot += double(one[k]) * os[size_t(int(k) + 31 + lag)];
            if (dot > bestDot) {
                bestDot = dot;
                best = lag;
            }
        }
        EXPECT_EQ(0, best) << m << "x";
    }
}

// Inharmonic energy over harmonic energy, in dB, of y's last n samples,
// the note having a whole number of periods in them; in-band means below
// 20/48 of the host rate.
double inharmonicDb(const std::vector<float>& y, size_t n, double note, double fs) {
    const float* w = y.data() + (y.size() - n);
    const double bin = fs / double(n);
    double harm = 0, other = 0;
    for (size_t b = 1; double(b) * bin <= fs * 20 / 48; ++b) {
        const double c = 2 * std::cos(2 * M_PI * double(b) / double(n));
        double s1 = 0, s2 = 0;
        for (size_t k = 0; k < n; ++k) {
            const double s0 = w[k] + c * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        const double r = double(b) * bin / note;
        (std::fabs(r - std::round(r)) < 1e-6 ? harm : other) += s1 * s1 + s2 * s2 - c * s1 * s2;
    }
    return 10 * std::log10(other / harm);
}

// At a cheap 8 kHz host, a high note driven hard: its harmonics beyond the
// internal Nyquist frequency fold back between its own harmonics.
TEST(Oversampling, FourTimesFoldsFarLessOfADrivenNote) {
    const double fs = 8000, note = 206;  // 103 periods in the half second measured
    double db[2];
    int k = 0;
    for (int m : {1, 4}) {
        krt::Amp a = ampAt(fs, m, 1.0);
        std::vector<float> x(static_cast<size_t>(fs));
        for (size_t i = 0; i < x.size(); ++i) x[i] = float(0.5 * std::sin(2 * M_PI * note * double(i) / fs));
        a.process(x.data(), int(x.size()));
        db[k++] = inharmonicDb(x, size_t(fs / 2), note, fs);
    }
    EXPECT_LT(db[1], db[0] - 15) << "1x " << db[0] << " dB, 4x " << db[1] << " dB";
}

}  // namespace
