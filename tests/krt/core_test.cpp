#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "amp_fixture.hpp"
#include "dk/smallsig.hpp"
#include "krt/core.hpp"

namespace {

std::vector<double> nodeV(const krt::Core& c) {
    double u[krt::NIN];
    c.inputsHeld(0.0, u);
    return dk::nodeVoltages(c.net, c.fs, c.runner.x, std::vector<double>(u, u + krt::NIN), c.runner.i);
}

double at(const krt::Core& c, const std::vector<double>& V, const char* name) {
    return V[c.net.nodes.at(name)];
}

// After a long settle the default amplifier must be at rest: every node moves
// by less than a millivolt over the last 0.1 s. The 1.5 s settle of a normal
// build is far from enough for this: the phase inverter's grid leak (0.1 uF
// into 1 Mohm, bootstrapped by its own cathode to an effective ~30 Mohm)
// relaxes with a time constant of about 2.6 s, hence the 20 s here.
TEST(Core, SettledDefaultAmplifierIsStationary) {
    krt::Core c;
    c.init(48000, krt::Parts(), krt::Setting());
    c.settle(19.9, nullptr);
    std::vector<double> v0 = nodeV(c);
    c.settle(0.1, nullptr);
    std::vector<double> v1 = nodeV(c);
    double worst = 0;
    std::string where;
    for (const auto& [name, idx] : c.net.nodes) {
        double d = std::fabs(v1[idx] - v0[idx]);
        if (d > worst) {
            worst = d;
            where = name;
        }
    }
    EXPECT_LT(worst, 1e-3) << "node " << where << " drifts";
    EXPECT_EQ(c.runner.fails, 0);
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
        {"B1", 660, 660.76},   {"B380", 346, 345.18}, {"SCR", 345, 345.18}, {"NEG", -180, -180},
        {"bwA", -61, -59.19},  {"bwB", -61, -59.19},  {"gA", -40, -39.97},  {"gB", -40, -39.97},
        {"A1", 235, 226},      {"A2", 240, 230.29},   {"B365", 330, 328.93},
    };
    for (int supply : {0, 1}) {
        krt::Core c;
        krt::Setting s;
        s.supply = supply;
        c.init(48000, krt::Parts(), s);
        c.settle(3.0, nullptr);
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
    std::vector<double> x0 = c.runner.x, v0 = c.runner.v;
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
    EXPECT_EQ(c.runner.x, x0);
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
    std::vector<double> x0 = c.runner.x;
    c.settle(0.0, nullptr);
    c.settle(0.5 / 48000, nullptr);
    EXPECT_EQ(c.runner.x, x0);
    std::atomic<bool> stop{true};
    c.settle(1.5, &stop);
    EXPECT_EQ(c.runner.x, x0);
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
