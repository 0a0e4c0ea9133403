#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>

#include "circuits.hpp"
#include "dk/compiler.hpp"
#include "dk/runner.hpp"
#include "dk/smallsig.hpp"

// Counts every allocation of the test program, to show that step() makes none.
// The replacement pair is malloc/free on both sides, which GCC cannot see
// through when it inlines container code.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
static std::atomic<long> g_news{0};
void* operator new(std::size_t n) {
    ++g_news;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

const double kFs = 48000;

dk::Net rcNet(double r, double C) {
    dk::Net n;
    n.src("1", r, 0);
    n.c("1", "0", C);
    n.out("1", "0");
    return n;
}

TEST(Runner, RcStepFollowsTrapezoidalClosedForm) {
    const double r = 1000, C = 1e-6, T = 1 / kFs;
    dk::Runner run;
    run.set(dk::Compiler().compile(rcNet(r, C), kFs));
    EXPECT_EQ(run.groups(), 0);
    // y[n] = 1 - (1-a)^n / (1+a)^(n+1) with a = T / 2rC, for a unit step.
    const double a = T / (2 * r * C);
    for (int k = 0; k < 2000; ++k) {
        const double u = 1.0;
        double y = -1;
        run.step(&u, &y);
        EXPECT_NEAR(y, 1 - std::pow(1 - a, k) / std::pow(1 + a, k + 1), 1e-12) << k;
        EXPECT_EQ(run.lastRounds, 0);
        EXPECT_EQ(run.iters, 0);
    }
    const double u = 1.0;
    double y;
    run.step(&u, &y);
    EXPECT_NEAR(y, 1.0, 1e-6);
}

TEST(Runner, SetKeepsStateOnlyWhileSizesMatch) {
    dk::Net n = rcNet(1000, 1e-6);
    n.port("1", "0");
    dk::Runner run;
    run.devs = {dkt::dev(dkt::Linear, 0, 1, 1e-4)};
    run.fn = dkt::law;
    run.set(dk::Compiler().compile(n, kFs));
    const double u = 1;
    double y;
    for (int k = 0; k < 10; ++k) run.step(&u, &y);
    const auto x = run.history(), v = run.v, i = run.i, vLast = run.vLast;
    ASSERT_NE(vLast, v);
    ASSERT_NE(x[0], 0.0);
    ASSERT_NE(v[0], 0.0);

    n.rs.push_back({1, 0, 5000});  // same counts: state kept
    run.set(dk::Compiler().compile(n, kFs));
    EXPECT_EQ(run.history(), x);
    EXPECT_EQ(run.v, v);
    EXPECT_EQ(run.i, i);
    EXPECT_EQ(run.vLast, vLast);

    n.c("1", "0", 1e-9);  // one more state
    run.set(dk::Compiler().compile(n, kFs));
    EXPECT_EQ(run.history(), std::vector<double>(2, 0.0));
    EXPECT_EQ(run.v, v);

    n.port("1", "0");  // one more port
    run.devs.push_back(dkt::dev(dkt::Linear, 1, 1, 1e-4));
    run.set(dk::Compiler().compile(n, kFs));
    EXPECT_EQ(run.v, std::vector<double>(2, 0.0));
    EXPECT_EQ(run.i, std::vector<double>(2, 0.0));
    EXPECT_EQ(run.history().size(), 2u);
}

TEST(Runner, FirstPredictionIsTheHeldVoltage) {
    static double seen = 0;
    for (const bool curved : {false, true}) {
        seen = 0;
        dk::Net n = rcNet(1000, 1e-6);
        n.port("1", "0");
        dk::Runner run;
        run.devs = {dkt::dev(dkt::Linear, 0, 1, 0)};
        run.fn = [](const dk::Dev&, const double* v, double* i, double* J) {
            if (seen == 0) seen = v[0];
            i[0] = 0;
            J[0] = 0;
        };
        run.opt.curvedStart = curved;
        run.v = {0.375};
        run.i = {0};
        run.set(dk::Compiler().compile(n, kFs));
        EXPECT_EQ(run.vLast, run.v);
        const double u = 0;
        double y;
        run.step(&u, &y);
        EXPECT_EQ(seen, 0.375) << curved;
    }
}

// A port that follows a parabola: the curved start lands on it to rounding,
// so no sample after the first three needs an update; the line misses by
// the second difference every sample.
TEST(Runner, CurvedStartFollowsAParabola) {
    for (const bool curved : {false, true}) {
        dk::Net n;
        n.src("in", 1000, 0);
        n.r("in", "1", 1000);
        n.r("1", "0", 1000);
        n.port("1", "0");
        n.out("1", "0");
        dk::Runner run;
        run.fn = dkt::law;
        run.devs = {dkt::dev(dkt::Linear, 0, 1, 1e-3)};
        run.opt.curvedStart = curved;
        run.set(dk::Compiler().compile(n, kFs));
        int updates = 0;
        double y;
        for (int k = 0; k < 50; ++k) {
            const double u = 0.01 * k * k;
            run.step(&u, &y);
            if (k >= 3) updates += run.iters;
        }
        EXPECT_EQ(updates == 0, curved) << updates;
        EXPECT_EQ(run.fails, 0);
    }
}

// On a zig-zag the previous solution is the better start: once a guarded
// start has shown it, the group starts there and the guard's second try,
// an evaluation of the group's devices, is saved. The solution stays the same.
TEST(Runner, GroupStartsWhereItsLastSampleWouldHaveBeenBetter) {
    dk::Net n;
    n.src("a", 1000, 0);
    n.port("a", "0");
    n.out("a", "0");
    long calls[2] = {};
    std::vector<double> y[2];
    for (int pick = 0; pick < 2; ++pick) {
        dk::Runner run;
        run.fn = dkt::law;
        run.devs = {dkt::dev(dkt::Linear, 0, 1, 1e-3)};
        run.opt.guard = 0.1;
        run.opt.pickStart = pick;
        run.set(dk::Compiler().compile(n, kFs));
        dkt::g_calls = 0;
        for (int k = 0; k < 40; ++k) {
            const double u = k % 2 ? 1.0 : -1.0;
            double out;
            run.step(&u, &out);
            y[pick].push_back(out);
            if (pick && k > 1) {
                EXPECT_EQ(run.fromLast[0], 1) << k;
            }
        }
        calls[pick] = dkt::g_calls;
        EXPECT_EQ(run.fails, 0);
    }
    for (int k = 0; k < 40; ++k) EXPECT_NEAR(y[1][k], y[0][k], 1e-12) << k;
    EXPECT_LT(calls[1], calls[0] - 30);
}

// A linear device's linear prediction is its solution. On a zig-zag, once a
// start has exceeded the guard, every sample starts from the prediction and
// needs no update; when the input holds still the extrapolation is as good,
// and two samples later the group returns to it. The solution stays the same.
TEST(Runner, GroupStartsFromTheLinearPredictionWhileItIsTheBetter) {
    dk::Net n;
    n.src("a", 1000, 0);
    n.port("a", "0");
    n.out("a", "0");
    std::vector<double> y[2];
    for (int linear = 0; linear < 2; ++linear) {
        dk::Runner run;
        run.fn = dkt::law;
        run.devs = {dkt::dev(dkt::Linear, 0, 1, 1e-3)};
        run.opt.luAlways = true;
        run.opt.tol = 1e-12;
        run.opt.guard = 0.1;
        run.opt.linearStart = linear;
        run.set(dk::Compiler().compile(n, kFs));
        int iters = 0;
        for (int k = 0; k < 30; ++k) {
            const double u = k < 20 ? (k % 2 ? 1.0 : -1.0) : 0.5;
            double out;
            run.step(&u, &out);
            y[linear].push_back(out);
            iters += run.iters;
            if (!linear) continue;
            if (k > 0) {
                EXPECT_EQ(run.iters, 0) << k;
            }
            EXPECT_EQ(run.predicted[0], k < 22) << k;
        }
        EXPECT_EQ(run.fails, 0);
        if (!linear) {
            EXPECT_GE(iters, 20);
        }
    }
    for (int k = 0; k < 30; ++k) EXPECT_NEAR(y[1][k], y[0][k], 1e-12) << k;
}

// A retune's refresh keeps the last two samples: on a ramp through a linear
// device the extrapolated start stays exact across it.
TEST(Runner, RefreshKeepsTheExtrapolatedStart) {
    dk::Net n;
    n.src("a", 1000, 0);
    n.port("a", "0");
    n.out("a", "0");
    dk::Runner run;
    run.fn = dkt::law;
    run.devs = {dkt::dev(dkt::Linear, 0, 1, 1e-3)};
    run.opt.tol = 1e-12;
    run.set(dk::Compiler().compile(n, kFs));
    for (int k = 0; k < 12; ++k) {
        if (k % 4 == 3) run.refresh();
        const double u = 0.01 * k;
        double out;
        run.step(&u, &out);
        if (k > 1) {
            EXPECT_EQ(run.iters, 0) << k;
        }
        EXPECT_NEAR(out, u / 2, 1e-12) << k;
    }
}

TEST(Runner, GroupsFromGroupOf) {
    dk::Net n = rcNet(1000, 1e-6);
    for (int k = 0; k < 4; ++k) n.port("1", "0");
    dk::Runner run;
    run.fn = dkt::law;
    run.devs = {dkt::dev(dkt::Linear, 0, 1), dkt::dev(dkt::TwoPort, 1, 2), dkt::dev(dkt::Linear, 3, 1)};
    run.groupOf = {2, 0};  // the third device has no entry: group 0
    run.set(dk::Compiler().compile(n, kFs));
    ASSERT_EQ(run.groups(), 3);
    EXPECT_EQ(run.devsOf[0], (std::vector<int>{1, 2}));
    EXPECT_TRUE(run.devsOf[1].empty());
    EXPECT_EQ(run.portsOf[0], (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(run.portsOf[2], (std::vector<int>{0}));
    EXPECT_EQ(run.portsOf[3], (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(run.blks[3].size(), 3u);
    EXPECT_EQ(run.blks[0][0].np, 2);
    EXPECT_GE(run.luStore[3].size(), 16u);  // room for its 4 x 4 factors
    EXPECT_EQ(run.firstOf, (std::vector<int>{1, -1, 0, 0}));
}

// A group whose ports do not run consecutively reads them through its index
// list, and solves to the same outputs as one whose ports do.
TEST(Runner, GroupWithScatteredPortsSolvesAsAConsecutiveOne) {
    dk::Net n = rcNet(1000, 1e-6);
    for (int k = 0; k < 4; ++k) n.port("1", "0");
    std::vector<double> y[2];
    for (int scattered = 0; scattered < 2; ++scattered) {
        dk::Runner run;
        run.fn = dkt::law;
        run.devs = {dkt::dev(dkt::DiodePair, 0, 1), dkt::dev(dkt::TwoPort, 1, 2),
                    dkt::dev(dkt::Linear, 3, 1, 1e-3)};
        run.groupOf = scattered ? std::vector<int>{0, 1, 0} : std::vector<int>{0, 0, 1};
        run.opt.tol = 1e-12;
        run.set(dk::Compiler().compile(n, kFs));
        ASSERT_EQ(run.firstOf[0], scattered ? -1 : 0);
        for (int k = 0; k < 200; ++k) {
            const double u = 3 * std::sin(k * 0.05);
            double out;
            run.step(&u, &out);
            y[scattered].push_back(out);
        }
        EXPECT_EQ(run.fails, 0);
    }
    for (int k = 0; k < 200; ++k) EXPECT_NEAR(y[1][k], y[0][k], 1e-9) << k;
}

// A retune renews the runner from sys in place; the joint slot, which only
// the joint solves use, must follow as well as the groups do.
TEST(Runner, JointMatrixFollowsARefresh) {
    auto net = [](double r) {
        dk::Net n = rcNet(1000, 1e-6);
        n.r("1", "2", r);
        n.c("2", "0", 1e-7);
        for (int k = 0; k < 2; ++k) n.port("1", "0");
        for (int k = 0; k < 2; ++k) n.port("2", "0");
        return n;
    };
    auto runner = [](const dk::Sys& s) {
        dk::Runner run;
        run.fn = dkt::law;
        run.devs = {dkt::dev(dkt::TwoPort, 0, 2), dkt::dev(dkt::TwoPort, 2, 2)};
        run.groupOf = {0, 1};
        run.set(s);
        for (size_t k = 0; k < run.J.size(); ++k) run.J[k] = 1e-3 * static_cast<double>(k % 7) - 2e-3;
        return run;
    };
    auto joint = [](dk::Runner& run) {
        const size_t n = run.portsOf[2].size();
        std::vector<double> A(n * n);
        run.buildA(2, A.data());
        return A;
    };
    dk::Runner run = runner(dk::Compiler().compile(net(2000), kFs));
    const std::vector<double> before = joint(run);
    run.sys = dk::Compiler().compile(net(500), kFs);
    run.refresh();
    dk::Runner fresh = runner(run.sys);
    const std::vector<double> after = joint(run);
    EXPECT_NE(after, before);
    EXPECT_EQ(after, joint(fresh));
}

TEST(Runner, StopOperatorsIntegrateAndSaturate) {
    const double fs = 64;  // so that w T = 1/16 needs only 4 V
    dk::Net n;
    n.src("1", 1, 0);
    n.port("1", "0");
    dk::Runner run;
    run.fn = dkt::law;
    dk::Dev d = dkt::dev(dkt::Linear, 0, 1, 0);  // no current: the port sees the source
    d.dyn = true;
    d.ns = 2;
    d.lim[0] = 0.25;
    d.lim[1] = 0.75;
    const double w = 0.0625 * fs;
    d.vPrev = w;
    run.devs = {d};
    run.set(dk::Compiler().compile(n, fs));
    EXPECT_EQ(run.devs[0].halfT, 0.5 / fs);
    double y;
    for (int k = 1; k <= 16; ++k) {
        run.step(&w, &y);
        const dk::Dev& s = run.devs[0];
        EXPECT_NEAR(s.flux, k * 0.0625, 1e-12);
        EXPECT_NEAR(s.s[0], std::min(0.25, k * 0.0625), 1e-12);
        EXPECT_NEAR(s.s[1], std::min(0.75, k * 0.0625), 1e-12);
        EXPECT_EQ(s.vPrev, w);
    }
    // Reversing leaves the limits at once: the states trail the flux by a fixed offset.
    const double back = -w;
    run.step(&back, &y);  // the trapezoid straddles the reversal: no change
    run.step(&back, &y);
    EXPECT_NEAR(run.devs[0].s[0], 0.1875, 1e-12);
    EXPECT_NEAR(run.devs[0].s[1], 0.6875, 1e-12);
}

TEST(Runner, ProbeReportsCapacitorCurrent) {
    const double r = 2200;
    dk::Runner run;
    run.probes = {0};
    run.set(dk::Compiler().compile(rcNet(r, 1e-7), kFs));
    double y;
    for (int k = 0; k < 400; ++k) {
        const double u = k < 200 ? std::sin(k * 0.05) : 1.0;
        run.step(&u, &y);
        ASSERT_EQ(run.probeI.size(), 1u);
        // All of the source's current flows into the capacitor.
        EXPECT_NEAR(run.probeI[0], (u - y) / r, 1e-12);
    }
    for (int k = 0; k < 20000; ++k) {
        const double u = 1.0;
        run.step(&u, &y);
    }
    EXPECT_NEAR(run.probeI[0], 0.0, 1e-12);
}

TEST(Runner, SampleFailingEveryPhaseCountsAndStillWrites) {
    dk::Net n = rcNet(1000, 1e-6);
    n.port("1", "0");
    dk::Runner run;
    run.fn = dkt::law;
    run.devs = {dkt::dev(dkt::Broken, 0, 1)};
    run.set(dk::Compiler().compile(n, kFs));
    const double u = 1;
    double y = 12345;
    run.step(&u, &y);
    // 6 sweeps of one group, 4 joint tries and 4 rescue calls each diverge,
    // and the sample itself counts once.
    EXPECT_EQ(run.fails, 6 + 4 + 4 + 1);
    EXPECT_EQ(run.lastRounds, 6 + 4 + 4);
    EXPECT_NE(y, 12345);
    EXPECT_FALSE(run.joint);
    EXPECT_EQ(run.opt.maxIter, 12);
    EXPECT_EQ(run.opt.stepMax, 30.0);
}

// With the earlier phases switched off, the phase that settles the sample
// reports the passes it used: a linear device needs one update, so the
// second call of a phase is the first that starts within tolerance.
TEST(Runner, LaterPhasesCountTheirPasses) {
    struct Case {
        int sweeps, jointTries, rounds;
    };
    for (const Case c : {Case{0, 4, 1}, Case{0, 0, 2}, Case{1, 0, 3}}) {
        dk::Net n = rcNet(1000, 1e-6);
        n.port("1", "0");
        dk::Runner run;
        run.fn = dkt::law;
        run.devs = {dkt::dev(dkt::Linear, 0, 1, 1e-3)};
        run.opt.sweeps = c.sweeps;
        run.opt.jointTries = c.jointTries;
        run.set(dk::Compiler().compile(n, kFs));
        const double u = 1;
        double y;
        run.step(&u, &y);
        EXPECT_EQ(run.lastRounds, c.rounds) << c.sweeps << " " << c.jointTries;
        EXPECT_EQ(run.fails, 0);
        EXPECT_FALSE(run.joint);
        // Source 1 kohm into the device's 1 kohm and the capacitor's 2C/T.
        EXPECT_NEAR(run.v[0], 1e-3 / (2e-3 + 2e-6 * kFs), 1e-12);
    }
}

TEST(Runner, FailedSystemPlaysSilence) {
    dk::Net bad;
    bad.src("a", 100, 0);
    bad.r("b", "c", 100);
    bad.port("b", "c");
    bad.out("a", "0");
    bad.out("b", "0");
    dk::Sys s = dk::Compiler().compile(bad, kFs);
    ASSERT_FALSE(s.ok);
    dk::Runner run;
    run.fn = dkt::law;
    run.devs = {dkt::dev(dkt::DiodePair, 0, 1)};
    run.set(s);
    const double u = 1;
    double y[2] = {7, 7};
    run.step(&u, y);
    EXPECT_EQ(y[0], 0.0);
    EXPECT_EQ(y[1], 0.0);
}

TEST(Runner, StepDoesNotAllocate) {
    dk::Net n;
    n.src("in", 10, 0);
    n.r("in", "out", 2200);
    n.c("out", "0", 1e-8);
    n.port("out", "0");
    n.r("out", "x", 1000);
    n.port("x", "0");
    n.port("x", "out");
    n.c("x", "0", 1e-8);
    n.out("out", "0");
    dk::Runner run;
    run.fn = dkt::law;
    run.devs = {dkt::dev(dkt::DiodePair, 0, 1), dkt::dev(dkt::TwoPort, 1, 2)};
    run.groupOf = {0, 1};
    run.opt.lu = true;
    run.opt.luMin = 1;
    run.opt.jointLS = true;
    run.probes = {0, 1};
    run.opt.guard = 0.5;
    run.opt.pickStart = true;
    run.opt.stepGrow = 2;
    run.opt.finish = {0.01, 0.01};
    run.opt.chainFinish = true;
    run.opt.carry = true;
    run.opt.curvedStart = true;
    run.set(dk::Compiler().compile(n, kFs));
    double y;
    const double u0 = 0;
    run.step(&u0, &y);  // sizes probeI
    const long before = g_news.load();
    for (int k = 0; k < 2000; ++k) {
        const double u = 8 * std::sin(k * 0.13);
        run.step(&u, &y);
    }
    EXPECT_EQ(g_news.load(), before);
    EXPECT_GT(run.nFact, 0u);
}

// A knob glide on the audio thread: the compiler's correction and the
// runner's refresh allocate nothing once prepared, in a copy of the
// compiler too, which keeps sizes but not capacities.
TEST(Runner, GlideAllocatesNothingOncePrepared) {
    dk::Net n = rcNet(1000, 1e-6);
    n.r("1", "2", 4700);
    n.r("2", "0", 10000);
    n.c("2", "0", 1e-7);
    n.port("2", "0");
    dk::Runner run;
    run.fn = dkt::law;
    run.devs = {dkt::dev(dkt::DiodePair, 0, 1)};
    dk::Compiler made;
    run.set(made.compile(n, kFs));
    made.prepare(run.sys);
    dk::Compiler comp = made;
    const std::vector<int> moved = {0, 1};
    double y;
    const double u = 1;
    run.step(&u, &y);
    const long before = g_news.load();
    for (int k = 1; k <= 40; ++k) {
        n.rs[0].v = 4700 + 50.0 * k;
        n.rs[1].v = 10000 - 50.0 * k;
        ASSERT_TRUE(comp.recompile(n, moved, run.sys));
        run.refresh();
        run.step(&u, &y);
    }
    EXPECT_EQ(g_news.load(), before);
    EXPECT_EQ(comp.nInc, 40u);
}

}  // namespace
