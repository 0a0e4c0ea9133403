// The output bound at the settings that push hardest against it: every
// gain control at its top, +24 dB of output level, each configuration key
// and signal path, fed with full-scale bass, huge, non-finite and subnormal
// samples. Every output sample must be finite and within the bound, and the
// output must really go past the amplifier's own limit, so that the bound
// (and not just the guard) is what the test holds.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <ostream>
#include <utility>
#include <vector>

#include "tests/stress/bound.hpp"
#include "tools/host/host.hpp"

namespace {

constexpr double RATE = 8000;
constexpr uint32_t BLOCK = 200;
constexpr int BLOCKS = 16;  // each kind of input twice; hot clipping makes every block costly

struct Case {
    const char* name;
    std::vector<std::pair<clap_id, double>> set;
    bool f64;
    uint32_t channels;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Gain, bass, midrange, treble, master at 10, both ultra switches on, the
// hottest instrument level with a fixed reference, +24 dB out.
std::vector<std::pair<clap_id, double>> flatOut() {
    return {{0, 10}, {1, 10}, {2, 10}, {4, 10}, {5, 10}, {6, 1}, {7, 1}, {12, 5000}, {19, 1}, {14, 24}};
}

std::vector<std::pair<clap_id, double>> with(std::vector<std::pair<clap_id, double>> s,
                                             std::initializer_list<std::pair<clap_id, double>> more) {
    s.insert(s.end(), more);
    return s;
}

// Block b of the hostile input: loud bass, then every kind of bad sample.
double sample(int b, uint32_t i, uint32_t ch) {
    const double inf = std::numeric_limits<double>::infinity();
    const double bass = std::sin(2 * M_PI * 55 * (b * BLOCK + i) / RATE) > 0 ? 1.0 : -1.0;
    switch (b % 8) {
        case 0:
        case 1: return bass;
        case 2: return i % 2 ? 1e30 : -1e30;
        case 3: return i % 7 == 0 ? std::nan("") : (i % 7 == 1 ? inf : (i % 7 == 2 ? -inf : bass));
        case 4: return ch ? -bass : bass;  // the stereo amplifiers part ways
        case 5: return (i % 2 ? 1 : -1) * DBL_MIN / 4;
        case 6: return i % 2 ? DBL_MAX : -FLT_MAX;
        default: return bass * 0.3;
    }
}

class Bound : public ::testing::TestWithParam<Case> {};

TEST_P(Bound, OutputStaysFiniteAndWithinTheBound) {
    const Case& c = GetParam();
    khost::Module m;
    ASSERT_TRUE(m.open(KRT_CLAP_PATH)) << m.error();
    khost::Instance inst(m);
    ASSERT_TRUE(inst.create());
    if (c.channels == 1) {
        ASSERT_TRUE(inst.configure({{true, 0, 1, "mono", nullptr}, {false, 0, 1, "mono", nullptr}}));
    }
    khost::EventList set;
    for (auto [id, v] : c.set) set.value(id, v);
    inst.flush(&set, nullptr);  // before activation, so the configuration key is built at once
    ASSERT_TRUE(inst.activate(RATE, 1, BLOCK));
    ASSERT_TRUE(inst.startProcessing());

    double loudest = 0;
    long bad = 0;
    for (int b = 0; b < BLOCKS; ++b) {
        khost::Bus in = c.f64 ? khost::Bus::doubles(c.channels, BLOCK) : khost::Bus::floats(c.channels, BLOCK);
        khost::Bus out = c.f64 ? khost::Bus::doubles(c.channels, BLOCK) : khost::Bus::floats(c.channels, BLOCK);
        for (uint32_t ch = 0; ch < c.channels; ++ch)
            for (uint32_t i = 0; i < BLOCK; ++i) {
                const double x = sample(b, i, ch);
                if (c.f64) {
                    in.f64[ch][i] = x;
                } else {
                    in.f32[ch][i] = float(x);
                }
            }
        inst.process(BLOCK, &in, &out);
        for (uint32_t ch = 0; ch < c.channels; ++ch)
            for (uint32_t i = 0; i < BLOCK; ++i) {
                const double y = c.f64 ? out.f64[ch][i] : out.f32[ch][i];
                if (!stress::safe(y)) ++bad;
                if (std::isfinite(y)) loudest = std::max(loudest, std::fabs(y));
            }
        inst.pump();
    }
    EXPECT_EQ(bad, 0) << "samples non-finite or beyond " << stress::OUT_BOUND;
    EXPECT_GT(loudest, stress::AMP_LIMIT);
    std::printf("%s: loudest %.2f of %.2f\n", c.name, loudest, stress::OUT_BOUND);
}

INSTANTIATE_TEST_SUITE_P(Hottest, Bound,
                         ::testing::Values(Case{"FullAmp", flatOut(), false, 2},
                                           Case{"SchematicSupplyBalOut", with(flatOut(), {{16, 1}, {17, 1}}), true,
                                                1},
                                           Case{"Speaker8OhmTap", with(flatOut(), {{20, 1}, {9, 1}}), false, 1},
                                           Case{"PreampTap", with(flatOut(), {{21, 1}}), true, 2}),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
