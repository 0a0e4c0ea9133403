// The speaker cabinet as the amplifier designs it, at every rate a host may
// use and at the low rates where its 1 kHz reference point reaches Nyquist.
#include <complex>
#include <numbers>

#include "krt/amp.hpp"
#include "spkv/filter.hpp"
#include "tests/rates/rig.hpp"

namespace {

constexpr double PI = std::numbers::pi;

const double RATES[] = {1000,  2000,  2100,  3000,  1234.5678, 8000,   11025,  12345.678, 16000,  22050, 32000,
                        44100, 48000, 88200, 96000, 176400,    192000, 352800, 384000,    705600, 768000};

// Poles inside the unit circle, from the impulse response's tail.
bool stable(spkv::IIR s) {
    for (double& v : s.z) v = 0;
    double head = 0, tail = 0;
    for (int i = 0; i < 400000; ++i) {
        const double y = spkv::run(s, i == 0 ? 1.0 : 0.0);
        if (!std::isfinite(y)) return false;
        (i < 200000 ? head : tail) = std::max(i < 200000 ? head : tail, std::abs(y));
    }
    return tail < 1e-6 * head;
}

TEST(Cabinet, EveryRateIsStableFiniteAndNormalisedInsideTheBand) {
    spkv::Filter at48;
    at48.design(krt::cabinetParams(), 48000);
    for (double fs : RATES) {
        SCOPED_TRACE(testing::Message() << fs << " Hz");
        spkv::Filter f;
        f.design(krt::cabinetParams(), fs);
        ASSERT_TRUE(std::isfinite(f.gain));
        EXPECT_GT(f.gain, 0.0);
        EXPECT_TRUE(stable(f.drv));
        EXPECT_TRUE(stable(f.lp));
        // Unity at 1 kHz where that lies well inside the band, else at a quarter of the rate.
        const double ref = fs >= 4000 ? 1000 : 0.25 * fs;
        EXPECT_NEAR(1.0, std::abs(f.response(ref)), 1e-9);
        // The box's bass, far below every Nyquist here, barely depends on the rate.
        EXPECT_NEAR(std::abs(at48.response(100)), std::abs(f.response(100)), 0.1);

        // A bass note through the running filter stays finite and near its level at 48 kHz.
        double peak = 0;
        for (int i = 0; i < int(fs); ++i) {
            const double y = f.run(std::sin(2 * PI * 82.4 * i / fs));
            ASSERT_TRUE(std::isfinite(y)) << i;
            if (i > fs / 2) peak = std::max(peak, std::abs(y));
        }
        EXPECT_NEAR(std::abs(at48.response(82.4)), peak, 0.15);
    }
}

}  // namespace
