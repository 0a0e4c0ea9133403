// The amplifier's solver against a tightly converged solve of the same
// network: close enough that nobody hears the difference, and never a
// committed failure, from a quiet pluck to a slap line that clips every stage,
// at the host's rate and oversampled past 72 kHz, where the solver's
// tolerances are the high rate's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "bench/krt/slap.hpp"
#include "krt/amp.hpp"
#include "krt/tube.hpp"

namespace {

constexpr double FS = 24000;  // cheap, and still sharp enough to clip hard

struct Drive {
    const char* name;
    double gain, master, level;  // knob positions, instrument peak volts
    double maxErrDb;             // error RMS against the output RMS
    int os = 1;                  // oversampling factor
};

struct Render {
    std::vector<float> out;
    int fails = 0;
};

Render play(krt::Amp a, const std::vector<float>& in) {
    Render r{in, 0};
    const int f0 = a.fullCore.runner.fails;
    a.process(r.out.data(), static_cast<int>(r.out.size()));
    r.fails = a.fullCore.runner.fails - f0;
    return r;
}

class Solver : public testing::TestWithParam<Drive> {};

TEST_P(Solver, AgreesWithAConvergedSolveAndNeverFails) {
    const Drive& d = GetParam();
    krt::Setting s;
    s.gain = d.gain;
    s.master = d.master;
    krt::Amp amp;
    amp.init(FS, d.os, krt::Parts(), s, nullptr);
    amp.inputLevel = d.level;
    const std::vector<float> in = slap::phrase(FS, 0.5);

    krt::Amp tight = amp;
    for (krt::Core* c : {&tight.fullCore, &tight.fullSnap}) c->runner.opt = dk::converged(c->runner.opt);
    const Render fast = play(amp, in);
    const Render ref = play(tight, in);
    ASSERT_EQ(ref.fails, 0) << "the reference itself did not converge";
    EXPECT_EQ(fast.fails, 0);

    double e2 = 0, y2 = 0;
    for (size_t k = 0; k < in.size(); ++k) {
        const double e = double(fast.out[k]) - double(ref.out[k]);
        e2 += e * e;
        y2 += double(ref.out[k]) * double(ref.out[k]);
    }
    ASSERT_GT(y2, 0);
    EXPECT_LT(10 * std::log10(e2 / y2 + 1e-30), d.maxErrDb);
}

INSTANTIATE_TEST_SUITE_P(
    Drives, Solver,
    testing::Values(Drive{"Default", 0.5, 0.5, 0.3, -90}, Drive{"Moderate", 0.75, 0.6, 0.3, -90},
                    Drive{"Gain10At1V", 1.0, 0.7, 1.0, -80}, Drive{"Gain10At5V", 1.0, 0.7, 5.0, -80},
                    Drive{"Default4x", 0.5, 0.5, 0.3, -90, 4}, Drive{"Moderate4x", 0.75, 0.6, 0.3, -90, 4},
                    Drive{"Gain10At1V4x", 1.0, 0.7, 1.0, -80, 4}),
    [](const testing::TestParamInfo<Drive>& i) { return std::string(i.param.name); });

// The amplifier at Gain 10 and Master 7, for an instrument peaking at level volts.
krt::Amp drivenHard(double level) {
    krt::Setting s;
    s.gain = 1.0;
    s.master = 0.7;
    krt::Amp amp;
    amp.init(FS, 1, krt::Parts(), s, nullptr);
    amp.inputLevel = level;
    return amp;
}

// The old option set fails on the same material: the test above would see a
// regression to it.
TEST(Solver, LegacyOptionsFailWhenDrivenHard) {
    krt::Amp amp = drivenHard(5.0);
    for (krt::Core* c : {&amp.fullCore, &amp.fullSnap}) c->runner.opt = dk::legacy(c->runner.opt);
    EXPECT_GT(play(amp, slap::phrase(FS, 0.5)).fails, 0);
}

// Clipped hard, each preamp stage's grid current loads the stage before it.
// Solved stage by stage, the preamp passed that loading back and forth, and
// one sample in seven took a fourth sweep over the groups; solved together,
// nearly every sample ends with the third.
TEST(Solver, ClippedPreampSettlesWithinThreeSweeps) {
    krt::Amp amp = drivenHard(1.0);
    const std::vector<float> in = slap::phrase(FS, 0.5);
    int late = 0;
    for (float x : in) {
        amp.process(&x, 1);
        if (amp.fullCore.runner.lastRounds >= 3) ++late;
    }
    EXPECT_LT(late, static_cast<int>(in.size()) / 50);
}

// Junction limiting: a diode's step up its exponential is cut to a
// logarithmic one once it conducts, so its current after the step stays
// within a few times the old one; small steps, steps below the knee, steps
// down and the tubes pass untouched.
TEST(Solver, JunctionLimitKeepsDiodeStepsOnTheCurve) {
    for (uint32_t kind : {krt::DEV_DIODE, krt::DEV_RECT}) {
        dk::Dev d;
        d.type = kind;
        d.np = 1;
        auto current = [&](double v) {
            double i, j;
            krt::devFn(d, &v, &i, &j);
            return i;
        };
        const struct {
            double from, to;
            bool moves;
        } steps[] = {{0.9, 3.0, true}, {0.0, 2.5, true}, {1.0, 1.05, false}, {0.0, 0.3, false}, {3.0, 0.5, false}};
        for (const auto& st : steps) {
            double vNew = st.to;
            krt::devLim(d, &st.from, &vNew);
            if (!st.moves) {
                EXPECT_EQ(vNew, st.to) << kind << " " << st.from << " -> " << st.to;
                continue;
            }
            EXPECT_LT(vNew, st.to);
            EXPECT_GT(vNew, st.from);
            EXPECT_LT(current(vNew), 1.0 + 100 * std::fabs(current(st.from))) << kind << " " << st.from;
        }
    }
    dk::Dev tube;
    tube.type = krt::DEV_12AX7;
    tube.np = 2;
    const double from[2] = {-2, 200};
    double to[2] = {5, 900};
    krt::devLim(tube, from, to);
    EXPECT_EQ(to[0], 5);
    EXPECT_EQ(to[1], 900);
}

// Plate limiting: a 6550 plate stepping down from above its knee stops in
// it, where the plate current still answers the plate voltage, instead of
// landing below 0 V, where it has no slope to steer the next step by. Steps
// that stay above the knee, start in it or below it, or go up pass, and so
// do the grid and the screen.
TEST(Solver, PlateLimitStopsStepsDownInTheKnee) {
    dk::Dev tube;
    tube.type = krt::DEV_6550;
    tube.np = 3;
    tube.k = 3;
    auto plateSlope = [&](double plate) {
        const double v[3] = {-20, 400, plate};
        double i[3], J[9];
        krt::devFn(tube, v, i, J);
        return J[8];
    };
    const struct {
        double from, to;
        bool stops;
    } steps[] = {{900, -1200, true}, {40, 2, true},       {900, 100, false},
                 {3, -500, false},   {-800, 1500, false}, {100, 900, false}};
    for (const auto& st : steps) {
        const double from[3] = {-20, 400, st.from};
        double to[3] = {-60, 300, st.to};
        krt::devLim(tube, from, to);
        EXPECT_EQ(to[0], -60);
        EXPECT_EQ(to[1], 300);
        if (!st.stops) {
            EXPECT_EQ(to[2], st.to) << st.from << " -> " << st.to;
            continue;
        }
        EXPECT_GT(to[2], std::max(st.to, 0.0)) << st.from << " -> " << st.to;
        EXPECT_LT(to[2], st.from);
        EXPECT_GT(plateSlope(to[2]), 3 * plateSlope(st.from)) << st.from << " -> " << st.to;
    }
}

}  // namespace
