#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>

#include "circuits.hpp"
#include "dk/compiler.hpp"
#include "dk/kernels/assemble.hpp"
#include "dk/kernels/lanes.hpp"
#include "dk/runner.hpp"
#include "dk/smallsig.hpp"

namespace {

const double kFs = 48000;

// Source, series resistor, anti-parallel diodes and a capacitor.
dk::Net clipper() {
    dk::Net n;
    n.src("in", 10, 0);
    n.r("in", "out", 2200);
    n.c("out", "0", 1e-8);
    n.port("out", "0");
    n.out("out", "0");
    return n;
}

// A two-port device and a diode pair in different groups, coupled through the
// network, with a DC supply that ramps up over the first samples.
dk::Net coupledPair() {
    dk::Net n;
    n.src("in", 100, 0);
    n.r("in", "g", 10000);
    n.port("g", "0");
    n.port("p", "0");
    n.src("p", 20000, 1);
    n.c("p", "o", 2.2e-8);
    n.r("o", "0", 100000);
    n.r("o", "c", 4700);
    n.port("c", "0");
    n.c("c", "0", 1e-9);
    n.out("c", "0");
    n.out("p", "0");
    return n;
}

// A runner of coupledPair's devices, the two-port and the diode pair each in
// a group of its own, to set its options on and then set.
dk::Runner coupledRunner() {
    dk::Runner run;
    run.fn = dkt::law;
    run.devs = {dkt::dev(dkt::TwoPort, 0, 2), dkt::dev(dkt::DiodePair, 2, 1)};
    run.groupOf = {0, 1};
    return run;
}

struct Config {
    const char* name;
    std::function<void(dk::Runner&)> apply;
};

const Config kConfigs[] = {
    {"defaults", [](dk::Runner&) {}},
    {"stored LU per sample",
     [](dk::Runner& r) {
         r.opt.lu = true;
         r.opt.luMin = 1;
     }},
    {"amplifier options",
     [](dk::Runner& r) {
         r.opt.lu = true;
         r.opt.luMin = 1;
         r.opt.jointLS = true;
         r.opt.ratio = 0.1;
     }},
    {"LU across samples", [](dk::Runner& r) { r.opt.luAlways = true; }},
    // Off diodes drop out of the reduced factorisations; the guard restarts
    // groups from the last solution on the clipper's corners.
    {"reduced, guarded",
     [](dk::Runner& r) {
         r.opt.lu = true;
         r.opt.luMin = 1;
         r.opt.jointLS = true;
         r.opt.ratio = 0.1;
         r.opt.reduce = true;
         r.opt.guard = 0.05;
         r.opt.rescueEnd = true;
     }},
    // Groups started from their linear prediction after a wide start.
    {"linear start",
     [](dk::Runner& r) {
         r.opt.lu = true;
         r.opt.luMin = 1;
         r.opt.reduce = true;
         r.opt.guard = 0.05;
         r.opt.pickStart = true;
         r.opt.linearStart = true;
     }},
    // Stale factors only near the solution.
    {"chord near the solution",
     [](dk::Runner& r) {
         r.opt.luAlways = true;
         r.opt.chordWithin = 1e-3;
     }},
    // Factors carried across samples, their chord steps finished linearly.
    {"carried factors",
     [](dk::Runner& r) {
         r.opt.lu = true;
         r.opt.luMin = 1;
         r.opt.ratio = 0.1;
         r.opt.chainFinish = true;
         r.opt.finish = {1e-6, 1e-6};
         r.opt.carry = true;
     }},
    // Each group ends within its own multiple of tol.
    {"tolerance per group",
     [](dk::Runner& r) {
         r.opt.tolScale = {1e-2, 10};
     }},
    // Later sweeps' corrections finished on the factors of the last evaluation.
    {"chained finishes",
     [](dk::Runner& r) {
         r.opt.luAlways = true;
         r.opt.finish = {1e-6, 1e-6};
         r.opt.chainFinish = true;
     }},
    // The last update of each solve taken on the linear currents.
    {"linear finish",
     [](dk::Runner& r) {
         r.opt.finish = {1e-6, 1e-6};
     }},
    // A step limit far below the circuits' swings, grown while the model holds.
    {"growing step limit",
     [](dk::Runner& r) {
         r.opt.stepMax = 0.02;
         r.opt.stepGrow = 2;
     }},
    {"sparse maps, one sweep",
     [](dk::Runner& r) {
         r.opt.dense = false;
         r.opt.sweeps = 1;
     }},
};

void compareWithReference(const dk::Net& net, const std::vector<dk::Dev>& devs, std::vector<int> groups,
                          std::function<std::vector<double>(int)> drive, int samples) {
    for (const Config& cfg : kConfigs) {
        dk::Runner run;
        run.fn = dkt::law;
        run.devs = devs;
        run.groupOf = groups;
        run.opt.tol = 1e-10;
        cfg.apply(run);
        run.set(dk::Compiler().compile(net, kFs));
        dkt::Reference ref(net, devs, kFs);
        std::vector<double> y(net.outs.size());
        double worst = 0;
        for (int k = 0; k < samples; ++k) {
            const std::vector<double> u = drive(k);
            run.step(u.data(), y.data());
            const std::vector<double> want = ref.step(u);
            for (size_t o = 0; o < y.size(); ++o) worst = std::max(worst, std::fabs(y[o] - want[o]));
        }
        EXPECT_LT(worst, 1e-7) << cfg.name;
        EXPECT_EQ(run.fails, 0) << cfg.name;
    }
}

TEST(Newton, DiodeClipperMatchesReference) {
    const dk::Net n = clipper();
    compareWithReference(
        n, {dkt::dev(dkt::DiodePair, 0, 1)}, {},
        [](int k) { return std::vector<double>{6 * std::sin(2 * M_PI * 1000 * k / kFs)}; }, 400);
}

TEST(Newton, CoupledDevicesInSeparateGroupsMatchReference) {
    const dk::Net n = coupledPair();
    compareWithReference(
        n, {dkt::dev(dkt::TwoPort, 0, 2), dkt::dev(dkt::DiodePair, 2, 1)}, {0, 1},
        [](int k) {
            return std::vector<double>{2 * std::sin(2 * M_PI * 700 * k / kFs), 0.4 * std::min(k, 100)};
        },
        600);
}

// A linear device's factorisation holds for every sample, so it is reused
// throughout, unless reuse is confined to residuals smaller than any sample
// starts from: then every sample factorises afresh (all but the first, whose
// input is 0 and needs no update), to the same result.
TEST(Newton, LinearDeviceReusesOneFactorisation) {
    struct Case {
        double chordWithin;
        uint64_t facts;
        uint64_t reusesAtLeast, reusesAtMost;
    };
    for (const Case c : {Case{std::numeric_limits<double>::infinity(), 1, 298, 300}, Case{1e-9, 299, 0, 0}}) {
        dk::Net n = clipper();
        n.port("in", "out");
        dk::Runner run;
        run.fn = dkt::law;
        run.devs = {dkt::dev(dkt::Linear, 0, 1, 1e-3), dkt::dev(dkt::Linear, 1, 1, 2e-4)};
        run.opt.luAlways = true;
        run.opt.chordWithin = c.chordWithin;
        run.opt.tol = 1e-12;
        run.set(dk::Compiler().compile(n, kFs));
        dkt::Reference ref(n, run.devs, kFs);
        double y;
        for (int k = 0; k < 300; ++k) {
            const double u = std::sin(k * 0.1);
            run.step(&u, &y);
            EXPECT_NEAR(y, ref.step({u})[0], 1e-10) << c.chordWithin;
        }
        EXPECT_EQ(run.nFact, c.facts) << c.chordWithin;
        EXPECT_GE(run.nReuse, c.reusesAtLeast) << c.chordWithin;
        EXPECT_LE(run.nReuse, c.reusesAtMost) << c.chordWithin;
    }
}

// A slow signal barely moves the devices' slopes from one sample to the
// next: carried factors serve most samples through chord steps and their
// linear finishes, without a factorisation, and land where fresh factors
// every sample do, within what the linear finish leaves.
TEST(Newton, CarriedFactorsServeASlowSignal) {
    const dk::Net n = coupledPair();
    std::vector<double> ys[2];
    uint64_t facts[2] = {0, 0};
    for (const bool carry : {false, true}) {
        dk::Runner run = coupledRunner();
        run.opt.lu = true;
        run.opt.luMin = 1;
        run.opt.ratio = 0.1;
        run.opt.chainFinish = true;
        run.opt.tol = 1e-9;
        run.opt.finish = {1e-5, 1e-5};
        run.opt.carry = carry;
        run.set(dk::Compiler().compile(n, kFs));
        std::vector<double> y(n.outs.size());
        for (int k = 0; k < 2000; ++k) {
            const double u[2] = {2 * std::sin(2 * M_PI * 50 * k / kFs), 0.4 * std::min(k, 100)};
            run.step(u, y.data());
            if (k >= 200) ys[carry].insert(ys[carry].end(), y.begin(), y.end());
        }
        facts[carry] = run.nFact;
        EXPECT_EQ(run.fails, 0) << carry;
    }
    EXPECT_GT(facts[0], 2000u);
    EXPECT_LT(facts[1] * 4, facts[0]) << facts[1];
    for (std::size_t k = 0; k < ys[0].size(); ++k) ASSERT_NEAR(ys[1][k], ys[0][k], 1e-6) << k;
}

// The later sweeps pass a group but the last within recheckTol, where the
// later groups' currents moved its residual; the first sweep, the last group
// and, with it off, every check keep their own tolerance. The wider re-check
// spares the first group's second solves.
TEST(Newton, LaterSweepsPassEarlierGroupsWithinRecheckTolerance) {
    const dk::Net n = coupledPair();
    const double tol = 1e-7, recheck = 1e-5;
    uint64_t updates[2] = {0, 0};
    for (const bool wide : {false, true}) {
        dk::Runner run = coupledRunner();
        run.opt.tol = tol;
        run.opt.recheckTol = wide ? recheck : 0.0;
        run.opt.sweeps = 40;  // the pair is coupled tightly: enough for the sweeps to settle it
        run.set(dk::Compiler().compile(n, kFs));
        double y[2];
        double worst0 = 0, worst1 = 0;
        for (int k = 0; k < 600; ++k) {
            const double u[2] = {2 * std::sin(2 * M_PI * 700 * k / kFs), 0.4 * std::min(k, 100)};
            run.step(u, y);
            worst0 = std::max({worst0, std::fabs(run.v[0] - run.r[0]), std::fabs(run.v[1] - run.r[1])});
            worst1 = std::max(worst1, std::fabs(run.v[2] - run.r[2]));
        }
        EXPECT_LT(worst0, wide ? recheck : tol) << wide;
        EXPECT_LT(worst1, tol) << wide;
        EXPECT_EQ(run.fails, 0) << wide;
        EXPECT_EQ(run.nJoint, 0u) << wide;
        updates[wide] = run.work[0].updates;
    }
    EXPECT_LT(updates[1], updates[0]);
}

// The finish's reach outlives a sample only while the options stand: a
// finish written between samples, through either of its fields or the whole
// options, governs the very next sample's solves, and so does one written
// back after a solve from outside gathered the reach under another.
TEST(Newton, FinishWrittenBetweenSamplesTakesEffect) {
    static constexpr double kWide = 1e-2, kNone = 1e-300;  // kNone: no update is that small
    using Edit = std::function<void(dk::Options&)>;
    using Between = std::function<void(dk::Runner&)>;
    const Edit wide = [](dk::Options& o) { o.finish = {kWide, kWide}; };
    const Edit none = [](dk::Options& o) { o.finish = {kNone, kNone}; };
    const Edit wideAt = [](dk::Options& o) {
        o.finish = {kNone, kNone};
        o.finishAt = {kWide, kWide, kWide};
    };
    const auto opt = [](Edit e) { return Between([e](dk::Runner& r) { e(r.opt); }); };
    struct Case {
        const char* name;
        Edit before;
        Between after;
        bool finishesBefore, finishesAfter;
    };
    const Case cases[] = {
        {"finish narrowed", wide, opt(none), true, false},
        {"finish widened in place", none, opt([](dk::Options& o) { o.finish[0] = o.finish[1] = kWide; }), false,
         true},
        {"finishAt cleared", wideAt, opt([](dk::Options& o) { o.finishAt.clear(); }), true, false},
        {"finishAt zeroed in place", wideAt,
         opt([](dk::Options& o) { std::fill(o.finishAt.begin(), o.finishAt.end(), 0.0); }), true, false},
        {"finishAt past the room set made", none, opt([](dk::Options& o) { o.finishAt.assign(64, kWide); }), false,
         true},
        {"options assigned", wide,
         [&](dk::Runner& r) {
             dk::Options other = r.opt;
             none(other);
             r.opt = other;
         },
         true, false},
        {"solved from outside under others, then written back", wide,
         [&](dk::Runner& r) {
             none(r.opt);
             for (int g = 0; g < 2; ++g) {
                 r.v[static_cast<std::size_t>(g) * 2] += 0.05;  // something to solve
                 r.solveGroup(g);
             }
             wide(r.opt);
         },
         true, true},
    };
    const dk::Net n = coupledPair();
    for (const Case& c : cases) {
        dk::Runner run = coupledRunner();
        run.opt.tol = 1e-9;
        c.before(run.opt);
        run.set(dk::Compiler().compile(n, kFs));
        std::vector<double> y(n.outs.size());
        int k = 0;
        const auto steps = [&](int count) {
            for (const int end = k + count; k < end; ++k) {
                const double u[2] = {2 * std::sin(2 * M_PI * 50 * k / kFs), 0.4 * std::min(k, 100)};
                run.step(u, y.data());
            }
        };
        steps(300);
        uint64_t f0[2], f1[2], f2[2];
        for (int g = 0; g < 2; ++g) f0[g] = run.work[g].finishes;
        EXPECT_EQ(f0[0] > 0 && f0[1] > 0, c.finishesBefore) << c.name << " " << f0[0] << " " << f0[1];
        c.after(run);
        for (int g = 0; g < 2; ++g) f0[g] = run.work[g].finishes;
        steps(1);  // the first sample under the new options
        for (int g = 0; g < 2; ++g) f1[g] = run.work[g].finishes;
        steps(299);
        for (int g = 0; g < 2; ++g) {
            f2[g] = run.work[g].finishes;
            if (c.finishesAfter) {
                EXPECT_GT(f2[g], f1[g] + 100) << c.name << " group " << g;
            } else {
                EXPECT_EQ(f1[g], f0[g]) << c.name << " group " << g;
                EXPECT_EQ(f2[g], f0[g]) << c.name << " group " << g;
            }
        }
        EXPECT_EQ(run.fails, 0) << c.name;
    }
}

// Every amplifier is a copy of a settled prototype, and a vector's copy keeps
// its size but not the room reserved beyond it: the reach must stay kept in a
// copy made before the first sample, or every sample gathers it again.
TEST(Newton, CopyOfARunnerKeepsTheFinishesReach) {
    const dk::Net n = coupledPair();
    dk::Runner proto = coupledRunner();
    proto.set(dk::Compiler().compile(n, kFs));
    proto.opt.finish = {1e-2, 1e-2};  // written after set, as the amplifier's options are
    proto.opt.finishAt = {1e-2, 1e-2, 1e-2};
    dk::Runner run = proto;
    std::vector<double> y(n.outs.size());
    for (int k = 0; k < 20; ++k) {
        const double u[2] = {2 * std::sin(2 * M_PI * 50 * k / kFs), 0.4 * k};
        run.step(u, y.data());
        if (k > 0) {
            EXPECT_TRUE(run.reachKept) << "sample " << k;
        }
    }
}

// Two ports, each at a node fed by a 1 ohm source, so Zpp = -I and an update
// with a model Jacobian j moves each port by -res / (1 + j).
struct Slot : ::testing::Test {
    dk::Runner run;
    double jac = 0;
    void setUp(double j) {
        jac = j;
        dk::Net n;
        n.src("a", 1, 0);
        n.src("b", 1, 1);
        n.port("a", "0");
        n.port("b", "0");
        dk::Dev d0 = dkt::dev(dkt::Reported, 0, 1), d1 = dkt::dev(dkt::Reported, 1, 1);
        d0.par = d1.par = &jac;
        run.fn = dkt::law;
        run.devs = {d0, d1};
        run.set(dk::Compiler().compile(n, kFs));
        ASSERT_DOUBLE_EQ(run.sys.Zpp(0, 0), -1.0);
        for (int k = 0; k < 2; ++k) run.evalGroup(0);
    }
    // A solve from 0, where the devices were evaluated, as every sample's is.
    void target(double r0, double r1) {
        run.v = {0, 0};
        run.evalGroup(0);
        run.r = {r0, r1};
    }
};

TEST_F(Slot, StepLimitKeepsTheDirection) {
    setUp(0);
    run.opt.maxIter = 1;
    target(60, 20);
    EXPECT_EQ(run.solveGroup(0), 60.0);
    EXPECT_EQ(run.v, (std::vector<double>{30, 10}));
    EXPECT_EQ(run.iters, 1);
    EXPECT_EQ(run.fails, 0);
}

TEST_F(Slot, UpdatesStopAtMaxIter) {
    setUp(1);  // each update halves the residual
    for (int maxIter : {1, 3}) {
        run.opt.maxIter = maxIter;
        run.iters = 0;
        target(1, 2);
        EXPECT_EQ(run.solveGroup(0), 2.0);
        EXPECT_EQ(run.iters, maxIter);
        EXPECT_DOUBLE_EQ(run.v[1], 2 - 2 * std::pow(0.5, maxIter));
    }
    run.opt.maxIter = 0;
    target(1, 2);
    EXPECT_EQ(run.solveGroup(0), 0.0);
    EXPECT_EQ(run.v[0], 0.0);
}

// A group ends within tol times its scale (none or 0: tol itself).
TEST_F(Slot, GroupEndsWithinItsScaledTolerance) {
    setUp(1);  // after k updates the residual is 2 0.5^k
    run.opt.tol = 1e-3;
    struct Case {
        std::vector<double> scale;
        int iters;
    };
    for (const Case& c : {Case{{}, 11}, Case{{0.0}, 11}, Case{{100.0}, 5}, Case{{1e-2}, 12}}) {
        run.opt.tolScale = c.scale;
        run.iters = 0;
        target(1, 2);
        run.solveGroup(0);
        EXPECT_EQ(run.iters, c.iters) << (c.scale.empty() ? -1.0 : c.scale[0]);
    }
}

TEST_F(Slot, ConvergedSlotEvaluatesNothing) {
    setUp(0);
    run.r = {1, 1};
    run.v = {1 + 4e-6, 1};
    dkt::g_calls = 0;
    EXPECT_NEAR(run.solveGroup(0), 4e-6, 1e-15);
    EXPECT_EQ(dkt::g_calls, 0);
    EXPECT_EQ(run.iters, 0);
}

// An update below the finish ends the solve without evaluating the devices:
// the currents take their linear change and the residual is zero. A larger
// one, or one of a joint solve, is evaluated. A device with memory does not
// count towards the size, and a port's own wider finish widens only a finish
// its group has.
TEST_F(Slot, SmallStepFinishesOnTheLinearCurrents) {
    enum Port0 { PLAIN, DYN, WIDE };  // the first port's device: as others, with memory, with finishAt 0.5
    struct Case {
        double finish;
        bool stored, joint;
        Port0 port0;
        bool linear;
    };
    for (const Case c : {Case{1.0, false, false, PLAIN, true}, Case{1.0, true, false, PLAIN, true},
                         Case{0.15, false, false, PLAIN, false}, Case{0.15, true, false, PLAIN, false},
                         Case{1.0, false, true, PLAIN, false}, Case{0.15, false, false, DYN, true},
                         Case{0.05, false, false, DYN, false}, Case{0.15, false, false, WIDE, true},
                         Case{0.05, false, false, WIDE, false}, Case{0.0, false, false, WIDE, false}}) {
        setUp(1);  // d = -res / 2
        run.devs[0].dyn = c.port0 == DYN;
        run.opt.finishAt = c.port0 == WIDE ? std::vector<double>{0.5, 0.0} : std::vector<double>{};
        run.opt.finish = {c.finish};
        run.opt.luAlways = c.stored;
        run.joint = c.joint;
        run.opt.maxIter = 1;
        run.iters = 0;
        target(0.4, 0.2);
        dkt::g_calls = 0;
        run.solveGroup(0);
        const std::string name = "finish " + std::to_string(c.finish) + (c.stored ? " stored" : "") +
                                 (c.joint ? " joint" : "") + " port0 " + std::to_string(c.port0);
        EXPECT_EQ(run.v, (std::vector<double>{0.2, 0.1})) << name;
        EXPECT_EQ(run.iters, 1) << name;
        EXPECT_EQ(dkt::g_calls, c.linear ? 0 : 2) << name;  // one call per device
        // The reported law's currents are 0; the linear ones are J d.
        const std::vector<double> want = c.linear ? std::vector<double>{0.2, 0.1} : std::vector<double>{0, 0};
        EXPECT_EQ(run.i, want) << name;
        if (c.linear) {
            for (int k = 0; k < 2; ++k) EXPECT_NEAR(run.v[k] - run.r[k], 0.0, 1e-15) << name;
        }
    }
}

// The finish's reach counts from where the devices were last evaluated: a
// second finish in a row may not take the group further from it.
TEST_F(Slot, FinishReachCountsFromTheEvaluatedPoint) {
    for (bool stored : {false, true}) {
        setUp(1);  // d = -res / 2
        run.opt.luAlways = stored;
        run.opt.finish = {0.5};
        target(0.4, 0.2);
        dkt::g_calls = 0;
        run.solveGroup(0);
        ASSERT_EQ(run.v, (std::vector<double>{0.2, 0.1})) << stored;
        ASSERT_EQ(dkt::g_calls, 0) << stored;
        // A step of (0.3, 0.15), within the finish, but 0.5 from 0.
        run.r[0] += 0.6;
        run.r[1] += 0.3;
        run.opt.maxIter = 1;
        run.solveGroup(0);
        EXPECT_EQ(dkt::g_calls, 2) << stored;
        EXPECT_DOUBLE_EQ(run.v[0], 0.5) << stored;
    }
}

// Stored factors of an earlier Jacobian give a chord step. One from where the
// devices were evaluated, small enough to finish, makes the slot factorise
// the current Jacobian and finish on its Newton step without evaluating the
// devices. A larger one, or one right after a finish, is taken and evaluated,
// unless finishes may chain: then one right after a finish, whose factors
// are still of the evaluated Jacobian, finishes on them within the reach.
TEST_F(Slot, SmallChordStepFinishesOnFreshFactors) {
    enum Outcome { REFACTOR, CHORD, CHAIN };
    struct Case {
        double finish;
        bool evaluated, chain;
        Outcome out;
    };
    for (const Case c :
         {Case{1.0, true, false, REFACTOR}, Case{0.15, true, false, CHORD}, Case{1.0, false, false, CHORD},
          Case{1.0, false, true, CHAIN}, Case{1.0, true, true, REFACTOR}, Case{0.15, false, true, CHORD}}) {
        setUp(1);
        run.opt.luAlways = true;
        run.opt.chainFinish = c.chain;
        run.opt.finish = {c.finish};
        target(0.04, 0.02);
        const uint64_t n0 = run.nFact;
        run.solveGroup(0);  // factorises 1 + 1 and finishes
        ASSERT_EQ(run.nFact, n0 + 1);
        jac = 3;  // the devices' slope from their next evaluation on
        if (c.evaluated) run.evalGroup(0);
        const std::vector<double> v0 = run.v;
        run.r = {v0[0] + 0.4, v0[1] + 0.2};
        run.opt.maxIter = 1;
        dkt::g_calls = 0;
        run.solveGroup(0);
        const std::string name =
            "finish " + std::to_string(c.finish) + (c.evaluated ? " evaluated" : "") + (c.chain ? " chained" : "");
        EXPECT_EQ(run.nFact, n0 + (c.out == REFACTOR ? 2 : 1)) << name;
        EXPECT_EQ(dkt::g_calls, c.out == CHORD ? 2 : 0) << name;
        const double moved = c.out == REFACTOR ? 0.1 : 0.2;  // the step of 1 + 3, or the stored 1 + 1's
        EXPECT_DOUBLE_EQ(run.v[0] - v0[0], moved) << name;
        EXPECT_DOUBLE_EQ(run.v[1] - v0[1], moved / 2) << name;
        if (c.out != CHORD) {
            for (int k = 0; k < 2; ++k) EXPECT_NEAR(run.v[k] - run.r[k], 0.0, 1e-15) << name;
        }
    }
}

// The step limit doubles while limited updates deliver at least half of the
// residual's fall the linear model promised, so an exact model crosses 1000 V
// in six updates where a fixed 30 V limit needs 34, and up to its cap. A model
// that promises more than it delivers keeps the limit.
TEST_F(Slot, StepLimitGrowsWhileTheModelHolds) {
    struct Case {
        double jac, grow, most;
        int maxIter;
        double v0;
        int iters;
    };
    const double none = std::numeric_limits<double>::infinity();
    for (const Case c : {Case{0, 2, none, 12, 1000, 6}, Case{0, 1, none, 12, 360, 12}, Case{0, 2, 60, 12, 690, 12},
                         Case{2, 2, none, 3, 90, 3}}) {
        for (bool stored : {false, true}) {
            setUp(c.jac);
            run.opt.luAlways = stored;
            run.opt.stepGrow = c.grow;
            run.opt.stepGrowMax = c.most;
            run.opt.maxIter = c.maxIter;
            run.iters = 0;
            target(1000, 500);
            run.solveGroup(0);
            const std::string name = "jac " + std::to_string(c.jac) + " grow " + std::to_string(c.grow) +
                                     " most " + std::to_string(c.most) + (stored ? " stored" : "");
            EXPECT_DOUBLE_EQ(run.v[0], c.v0) << name;
            EXPECT_DOUBLE_EQ(run.v[1], c.v0 / 2) << name;
            EXPECT_EQ(run.iters, c.iters) << name;
            EXPECT_EQ(run.fails, 0) << name;
        }
    }
}

TEST_F(Slot, LineSearchWithoutProgressTakesTheSmallestTrial) {
    setUp(-3);  // the model slope is wrong: every trial moves uphill
    run.joint = true;
    run.opt.maxIter = 1;
    target(1, 2);
    EXPECT_EQ(run.solveGroup(0), 2.0);
    // d = -res / (1 - 3) = (-0.5, -1); the sixth trial stands.
    EXPECT_EQ(run.v, (std::vector<double>{-0.5 / 32, -1.0 / 32}));
    EXPECT_EQ(run.vSave, (std::vector<double>{0, 0}));
}

TEST_F(Slot, LineSearchTakesFirstImprovingTrial) {
    setUp(0);
    run.joint = true;
    run.opt.maxIter = 1;
    target(1, 2);
    run.solveGroup(0);
    EXPECT_EQ(run.v, (std::vector<double>{1, 2}));
}

TEST_F(Slot, SingularNewtonMatrixFailsWithoutMoving) {
    for (bool stored : {false, true}) {
        setUp(-1);  // 1 + j = 0
        run.opt.luAlways = stored;
        target(1, 2);
        const int fails = run.fails;
        EXPECT_EQ(run.solveGroup(0), 2.0) << stored;
        EXPECT_EQ(run.fails, fails + 1) << stored;
        EXPECT_EQ(run.v, (std::vector<double>{0, 0})) << stored;
    }
}

TEST_F(Slot, DivergenceDropsStoredFactors) {
    setUp(0);
    run.opt.luAlways = true;
    target(1, 2);
    run.solveGroup(0);
    ASSERT_EQ(run.luOk[0], 1);
    run.r = {std::nan(""), 0};
    EXPECT_TRUE(std::isnan(run.solveGroup(0)));
    EXPECT_EQ(run.luOk[0], 0);
    EXPECT_EQ(run.fails, 1);
}

// A group of one two-port device takes its written-out step: the solution of
// (I - Z J) d = -res, through a row exchange where the first pivot is the
// smaller, and a failure without moving where the matrix is singular.
TEST(Newton, PairStepSolvesItsNewtonMatrix) {
    struct Case {
        double j[4];
        bool singular;
    };
    for (const Case& c : {Case{{0, 0, 0, 0}, false}, Case{{1, 2, 3, 4}, false}, Case{{-0.5, 0.25, 2, 1}, false},
                          Case{{0, 1, 1, 0}, true}}) {
        // Each port at a node fed by a 1 ohm source: Zpp = -I, so the matrix is I + J.
        dk::Net n;
        n.src("a", 1, 0);
        n.src("b", 1, 1);
        n.port("a", "0");
        n.port("b", "0");
        dk::Runner run;
        run.fn = dkt::law;
        dk::Dev dv = dkt::dev(dkt::Reported, 0, 2);
        dv.par = c.j;
        run.devs = {dv};
        run.set(dk::Compiler().compile(n, kFs));
        run.evalGroup(0);
        run.opt.maxIter = 1;
        const double r0 = 0.4, r1 = 0.2;
        run.r = {r0, r1};
        run.v = {0, 0};
        run.solveGroup(0);
        const std::string name = std::to_string(c.j[0]) + " " + std::to_string(c.j[1]) + " " +
                                 std::to_string(c.j[2]) + " " + std::to_string(c.j[3]);
        if (c.singular) {
            EXPECT_EQ(run.fails, 1) << name;
            EXPECT_EQ(run.v, (std::vector<double>{0, 0})) << name;
            continue;
        }
        const double a00 = 1 + c.j[0], a01 = c.j[1], a10 = c.j[2], a11 = 1 + c.j[3];
        const double det = a00 * a11 - a01 * a10;
        EXPECT_EQ(run.fails, 0) << name;
        EXPECT_NEAR(run.v[0], (r0 * a11 - a01 * r1) / det, 1e-15) << name;
        EXPECT_NEAR(run.v[1], (a00 * r1 - a10 * r0) / det, 1e-15) << name;
    }
}

// A reduced matrix row is -j[0] z0 - j[1] z1 - ... in term order, bit for
// bit on two and four lanes and within a rounding per term on the fused
// path, for the tube blocks' widths and row lengths with and without a
// partial set of lanes; nothing past the row is written.
TEST(Newton, ReducedRowIsTheTermSum) {
    using dk::lanes::Path;
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-1, 1);
    const int n = 23;
    std::vector<double> z(static_cast<size_t>(4) * n);
    for (double& e : z) e = u(rng) * std::exp(8 * u(rng));
    for (int w : {1, 2, 3, 4}) {
        const double j[4] = {u(rng) * 1e-3, u(rng) * 1e-2, -u(rng), u(rng) * 1e-4};
        for (int m : {1, 3, 4, 7, 16, 23}) {
            std::vector<double> want(static_cast<size_t>(m)), size(static_cast<size_t>(m));
            for (int b = 0; b < m; ++b) {
                double s = -j[0] * z[static_cast<size_t>(b)], a = std::fabs(s);
                for (int k = 1; k < w; ++k) {
                    s -= j[k] * z[static_cast<size_t>(k * n + b)];
                    a += std::fabs(j[k] * z[static_cast<size_t>(k * n + b)]);
                }
                want[static_cast<size_t>(b)] = s;
                size[static_cast<size_t>(b)] = a;
            }
            for (Path p : {Path::Narrow, Path::Wide, Path::Fused}) {
                if (dk::lanes::setPath(p) != p) continue;
                std::vector<double> got(static_cast<size_t>(m) + 1, 99.0);
                dk::assemble::reducedRow(w, m, n, j, z.data(), got.data());
                for (int b = 0; b < m; ++b) {
                    if (p != Path::Fused)
                        EXPECT_EQ(got[static_cast<size_t>(b)], want[static_cast<size_t>(b)])
                            << w << " " << m << " " << b;
                    else
                        EXPECT_LE(std::fabs(got[static_cast<size_t>(b)] - want[static_cast<size_t>(b)]),
                                  2.3e-16 * w * size[static_cast<size_t>(b)])
                            << w << " " << m << " " << b;
                }
                EXPECT_EQ(got[static_cast<size_t>(m)], 99.0) << "wrote past the row";
            }
        }
    }
    dk::lanes::setPath(dk::lanes::best());
}

// The Newton matrix of every slot is I - Zpp J summed block by block in port
// order, bit for bit at two and four lanes and within rounding on the fused
// path, whether the slot is assembled in the spread layout (blocks up to four
// wide, narrower ones padded) or block by block (a block of five); zeros and
// a -0 in J must not change a sign on any path.
TEST(Newton, MatrixIsTheBlockSumInPortOrder) {
    const std::vector<int> widths = {2, 1, 3, 3, 4, 1, 5, 2};
    const std::vector<int> groups = {0, 0, 0, 1, 1, 2, 2, 3};
    dk::Net n;
    n.src("in", 50, 0);
    std::string prev = "in";
    std::vector<dk::Dev> devs;
    int port = 0;
    for (size_t d = 0; d < widths.size(); ++d) {
        devs.push_back(dkt::dev(dkt::Reported, port, widths[d]));
        for (int k = 0; k < widths[d]; ++k, ++port) {
            std::string node = "n";
            node += std::to_string(port);
            n.r(prev, node, 100 + 37 * port);
            n.r(node, "0", 1000 + 11 * port);
            n.port(node, port % 3 == 2 ? "0" : prev == "in" ? "0" : prev);
            prev = node;
        }
    }
    n.out(prev, "0");
    dk::Runner run;
    run.fn = dkt::law;
    run.devs = devs;
    run.groupOf = groups;
    run.set(dk::Compiler().compile(n, kFs));
    ASSERT_EQ(run.sys.nport, port);
    ASSERT_EQ(run.groups(), 4);
    EXPECT_EQ(run.spreadK, (std::vector<int>{3, 4, 0, 2, 0}));

    std::mt19937 rng(9);
    std::uniform_real_distribution<double> u(-1, 1);
    for (double& e : run.J) e = u(rng) < -0.5 ? 0.0 : u(rng) * std::exp(10 * u(rng));
    run.J[0] = -0.0;
    using dk::lanes::Path;
    for (int slot = 0; slot <= run.groups(); ++slot) {
        const std::vector<int>& q = run.portsOf[slot];
        const int m = static_cast<int>(q.size());
        std::vector<double> want(static_cast<size_t>(m) * m), size(want.size());
        int col = 0;
        for (const auto& bk : run.blks[slot]) {
            for (int j = 0; j < bk.np; ++j, ++col) {
                for (int r = 0; r < m; ++r) {
                    double s = q[r] == bk.port0 + j ? 1.0 : 0.0, a = std::fabs(s);
                    for (int k = 0; k < bk.np; ++k) {
                        const double t =
                            run.sys.Zpp(q[r], bk.port0 + k) * run.J[(bk.port0 + k) * dk::kJacStride + j];
                        s -= t;
                        a += std::fabs(t);
                    }
                    want[static_cast<size_t>(r) * m + col] = s;
                    size[static_cast<size_t>(r) * m + col] = a;
                }
            }
        }
        for (Path p : {Path::Narrow, Path::Wide, Path::Fused}) {
            if (dk::lanes::setPath(p) != p) continue;
            const char* name = p == Path::Narrow ? "two lanes" : p == Path::Wide ? "four lanes" : "fused";
            std::vector<double> A(static_cast<size_t>(m) * m, 99.0);
            run.buildA(slot, A.data());
            if (p != Path::Fused) {
                EXPECT_EQ(std::memcmp(A.data(), want.data(), A.size() * sizeof(double)), 0)
                    << "slot " << slot << ", " << name;
                continue;
            }
            for (size_t e = 0; e < A.size(); ++e) {
                EXPECT_LE(std::fabs(A[e] - want[e]), 1e-15 * size[e]) << "slot " << slot << ", entry " << e;
                if (want[e] == 0.0) {
                    EXPECT_EQ(std::signbit(A[e]), std::signbit(want[e])) << "slot " << slot << ", entry " << e;
                }
            }
        }
    }
    dk::lanes::setPath(dk::lanes::best());
}

TEST(Newton, NodeVoltagesAgreeWithRunnerOutputs) {
    const dk::Net n = coupledPair();
    dk::Runner run = coupledRunner();
    run.set(dk::Compiler().compile(n, kFs));
    double y[2];
    for (int k = 0; k < 300; ++k) {
        const double u[2] = {std::sin(k * 0.09), 0.4 * std::min(k, 100)};
        const std::vector<double> x = run.history();
        run.step(u, y);
        const std::vector<double> nv = dk::nodeVoltages(n, kFs, x, {u[0], u[1]}, run.i);
        ASSERT_EQ(nv.size(), static_cast<size_t>(n.nn) + 1);
        EXPECT_EQ(nv[0], 0.0);
        EXPECT_NEAR(nv[n.nodes.at("c")], y[0], 1e-9);
        EXPECT_NEAR(nv[n.nodes.at("p")], y[1], 1e-9);
    }
}

}  // namespace
