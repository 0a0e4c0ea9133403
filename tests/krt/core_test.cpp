#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "amp_fixture.hpp"
#include "dk/smallsig.hpp"
#include "krt/core.hpp"

namespace {

std::vector<double> nodeV(const krt::Core& c) {
    double u[krt::NIN];
    c.inputsHeld(0.0, u);
    return dk::nodeVoltages(c.net, c.fs, c.runner.history(), std::vector<double>(u, u + krt::NIN), c.runner.i);
}

double at(const krt::Core& c, const std::vector<double>& V, const char* name) { return V[c.net.nodes.at(name)]; }

// Largest change of any node between two voltage pictures, and where.
double worstMove(const krt::Core& c, const std::vector<double>& a, const std::vector<double>& b,
                 std::string* where = nullptr) {
    double worst = 0;
    for (const auto& [name, idx] : c.net.nodes) {
        const double d = std::fabs(a[idx] - b[idx]);
        if (d > worst) {
            worst = d;
            if (where) *where = name;
        }
    }
    return worst;
}

// Brought to rest, the default amplifier is at its operating point at once:
// nothing moves by 10 mV over the first 10 s of silence, and every node is
// within 10 mV of where 30 s of rest leave it. That is also where a long
// settle from the table ends, which the phase inverter's bootstrapped grid
// leak (an effective time constant of about 2.6 s) makes take tens of seconds.
// 8 kHz keeps the long runs cheap; the operating point does not depend on the rate.
TEST(Core, BroughtToRestIsStationaryAndAgreesWithALongSettle) {
    krt::Core c;
    c.init(8000, krt::Parts(), krt::Setting());
    ASSERT_TRUE(c.settleToRest(nullptr));
    const std::vector<double> v0 = nodeV(c);
    double early = 0;
    std::string where;
    for (int k = 0; k < 40; ++k) {
        c.settle(0.25, nullptr);
        early = std::max(early, worstMove(c, v0, nodeV(c), &where));
    }
    EXPECT_LT(early, 0.01) << "node " << where << " moves in the first 10 s";
    c.settle(20.0, nullptr);
    const std::vector<double> v30 = nodeV(c);
    EXPECT_LT(worstMove(c, v0, v30, &where), 0.01) << "node " << where;
    EXPECT_EQ(c.runner.fails, 0);

    krt::Core old;
    old.init(8000, krt::Parts(), krt::Setting());
    // Converged tightly: at the working tolerance the plates' high impedance
    // turns 30 s of residuals into some 10 mV of drift.
    old.runner.opt = dk::converged(old.runner.opt);
    old.settle(30.0, nullptr);  // its slow mode still has 16 mV left at 20 s
    EXPECT_LT(worstMove(c, v0, nodeV(old), &where), 0.01) << "node " << where;
    // The phase inverter's slow nodes, which a timed settle left drifting, at their rest values.
    EXPECT_NEAR(at(c, v0, "gb"), 89.3, 0.2);
    EXPECT_NEAR(at(c, v0, "pa"), 215.8, 0.2);
    EXPECT_NEAR(at(c, v0, "K4"), 112.3, 0.2);
}

// The direct solution does not lean on the operating-point table: from a
// state with every capacitor empty it reaches the same point.
TEST(Core, RestDoesNotDependOnTheStartingGuess) {
    krt::Core a, b;
    a.init(16000, krt::Parts(), krt::Setting());
    b.init(16000, krt::Parts(), krt::Setting());
    b.seed(std::vector<double>(static_cast<size_t>(b.net.nn) + 1, 0.0));
    ASSERT_TRUE(a.settleToRest(nullptr));
    ASSERT_TRUE(b.settleToRest(nullptr));
    std::string where;
    EXPECT_LT(worstMove(a, nodeV(a), nodeV(b), &where), 1e-6) << "node " << where;
}

const char* const kSupplies[] = {"B1", "B470", "B345", "B343", "B380", "B365", "SCR", "NEG"};

// The supplies of c (node voltages v) within 0.5 % of a long settle from the
// table at rate fs.
void expectSuppliesOfALongSettle(const krt::Core& c, const std::vector<double>& v, double fs) {
    krt::Core old;
    old.init(fs, krt::Parts(), c.setting);
    old.settle(3.0, nullptr);  // whole cycles; the supplies settle within 2 s
    const std::vector<double> vOld = nodeV(old);
    for (const char* n : kSupplies)
        EXPECT_NEAR(at(c, v, n), at(old, vOld, n), 0.005 * std::fabs(at(old, vOld, n))) << n << " at " << c.fs;
}

// With the rectified mains the amplifier comes to rest on its periodic
// orbit: a mains cycle repeats the previous one within 1 mV at every node,
// and the supplies sit where a long settle from the table puts them. The
// rates give whole cycles of samples. The check cycle runs with a tight
// Newton tolerance and every update verified: the runner's own 10 uV and
// linear finish leave millivolts of noise on the output plates, whose
// impedance is high, in any cycle, settled or not.
// Above 48 kHz the rest is found at a lower rate and carried to the core's
// own, where the orbit differs a little and its slow stages must settle
// again: the highest host rates still end on a repeating cycle, with the
// supplies where a long settle at 48 kHz puts them (the rates differ there by
// some 50 mV of 660 V). 705.6 kHz with 60 Hz mains was the hardest case seen.
TEST(Core, SchematicSupplyRestsOnARepeatingMainsCycle) {
    struct Case {
        int supply;
        double fs, settledAt;
    };
    for (const Case k :
         {Case{1, 16000, 16000}, Case{2, 12000, 12000}, Case{1, 768000, 48000}, Case{2, 705600, 48000}}) {
        krt::Setting s;
        s.supply = k.supply;
        krt::Core c;
        c.init(k.fs, krt::Parts(), s);
        ASSERT_TRUE(c.settleToRest(nullptr)) << "supply " << k.supply << " at " << k.fs;
        const std::vector<double> v0 = nodeV(c);
        c.runner.opt.tol = 1e-8;
        c.runner.opt.finish.clear();
        c.settle(1.0 / (k.supply == 2 ? 60 : 50), nullptr);
        std::string where;
        EXPECT_LT(worstMove(c, v0, nodeV(c), &where), 1e-3)
            << "node " << where << " supply " << k.supply << " at " << k.fs;
        EXPECT_EQ(c.runner.fails, 0);
        expectSuppliesOfALongSettle(c, v0, k.settledAt);
    }
}

// Where no whole number of cycles is a whole number of samples, the samples
// meet the mains at another phase every cycle and no cycle repeats; the rest
// still puts the supplies where a long settle at the same rate does (at
// 12345.678 Hz and 60 Hz they were once 3 % off).
TEST(Core, SchematicSupplyRestsAtRatesWithoutAWholeCycle) {
    for (auto [supply, fs] : {std::pair{2, 12345.678}, std::pair{1, 1234.5678}}) {
        krt::Setting s;
        s.supply = supply;
        krt::Core c;
        c.init(fs, krt::Parts(), s);
        c.settleToRest(nullptr);
        expectSuppliesOfALongSettle(c, nodeV(c), fs);
        EXPECT_EQ(c.runner.fails, 0);
    }
}

// The schematic-supply operating-point table is close to the settled circuit;
// the simple-supply one is only an estimate, so it is checked on the supply
// and bias nodes, which the ideal sources pin.
TEST(Core, SettledVoltagesNearOperatingPointTables) {
    struct Row {
        const char* node;
        double simple, schematic;
    };
    const Row rows[] = {
        {"B1", 660, 660.76},  {"B380", 346, 345.18}, {"SCR", 345, 345.18},  {"NEG", -180, -180},
        {"bwA", -61, -59.19}, {"bwB", -61, -59.19},  {"gA", -40, -39.97},   {"gB", -40, -39.97},
        {"A1", 235, 226},     {"A2", 240, 230.29},   {"B365", 330, 328.93},
    };
    for (int supply : {0, 1}) {
        krt::Core c;
        krt::Setting s;
        s.supply = supply;
        c.init(48000, krt::Parts(), s);
        c.settleToRest(nullptr);
        std::vector<double> V = nodeV(c);
        for (const Row& r : rows) {
            double want = supply ? r.schematic : r.simple;
            double got = at(c, V, r.node);
            std::printf("supply %d  %-5s settled %9.3f V  table %9.3f V\n", supply, r.node, got, want);
            // Schematic table: within 3 % (it is quoted as 1-2 % off, plus the
            // mains ripple of the rectified supply). Simple table: within 6 %
            // or 4 V, its stated accuracy on these nodes.
            double tol = supply ? 0.03 * std::fabs(want) + 0.5 : std::max(4.0, 0.06 * std::fabs(want));
            EXPECT_NEAR(got, want, tol) << r.node << " supply " << supply;
        }
    }
}

// Knobs move resistors of at least 10 ohms, which the compiler absorbs
// incrementally; the selector and Ultra Hi switch 0.1-ohm shorts, which force
// a full inversion. Either way the circuit state carries over.
TEST(Core, ReapplyingAKnobKeepsStateAndCompilesIncrementally) {
    krt::Core c = krttest::settledAmp(0).fullCore;
    std::vector<double> x0 = c.runner.history(), v0 = c.runner.v;
    double flux = 0;
    for (const auto& d : c.runner.devs)
        if (d.dyn) flux = d.flux;
    auto inc0 = c.compiler.nInc;
    auto full0 = c.compiler.nFull;
    krt::Setting s = c.setting;
    s.gain = 0.8;
    s.bass = 0.1;
    s.mismatch = 0.08;
    c.apply(s);
    EXPECT_EQ(c.compiler.nInc, inc0 + 1);
    EXPECT_EQ(c.compiler.nFull, full0);
    s.freq = 4;
    s.ultraHi = true;
    c.apply(s);
    EXPECT_EQ(c.compiler.nFull, full0 + 1);
    EXPECT_EQ(c.runner.history(), x0);
    EXPECT_EQ(c.runner.v, v0);
    for (const auto& d : c.runner.devs) {
        if (d.dyn) {
            EXPECT_EQ(d.flux, flux);
        }
    }
    EXPECT_DOUBLE_EQ(c.runner.devs[c.runner.devs.size() - 2].k, 3 * (1 - 0.04));
}

TEST(Core, SettleHonoursCancelAndShortRuns) {
    krt::Core c;
    c.init(48000, krt::Parts(), krt::Setting());
    std::vector<double> x0 = c.runner.history();
    c.settle(0.0, nullptr);
    c.settle(0.5 / 48000, nullptr);
    EXPECT_EQ(c.runner.history(), x0);
    std::atomic<bool> stop{true};
    c.settle(1.5, &stop);
    EXPECT_EQ(c.runner.history(), x0);
}

TEST(Core, MainsPhaseAdvancesOnlyWithSchematicSupply) {
    krt::Core c;
    krt::Setting s;
    s.supply = 1;
    c.init(48000, krt::Parts(), s);
    double u[krt::NIN];
    for (int i = 0; i < 960; ++i) c.inputs(0, u);
    EXPECT_LT(std::min(c.mainsPhase, 1 - c.mainsPhase), 1e-9);
    c.inputs(0, u);
    EXPECT_NEAR(c.mainsPhase, 1.0 / 960, 1e-9);

    krt::Core d;
    d.init(48000, krt::Parts(), krt::Setting());
    for (int i = 0; i < 100; ++i) d.inputs(0, u);
    EXPECT_EQ(d.mainsPhase, 0.0);
    EXPECT_EQ(u[1], krt::Parts().vB1);
}

TEST(Core, CopyRunsBitIdentical) {
    krt::Core a = krttest::settledAmp(1).fullCore;
    krt::Core b = a;
    double u[krt::NIN], ya[16], yb[16];
    for (int n = 0; n < 2000; ++n) {
        double x = 0.3 * std::sin(n * 0.05);
        a.inputs(x, u);
        a.runner.step(u, ya);
        b.inputs(x, u);
        b.runner.step(u, yb);
        ASSERT_EQ(ya[0], yb[0]) << n;
    }
}

}  // namespace
