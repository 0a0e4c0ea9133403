#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "dk/compiler.hpp"
#include "dk/smallsig.hpp"

namespace {

using Cx = std::complex<double>;
const double kTwoPi = 6.283185307179586;

void expectNear(Cx a, Cx b, double tol) {
    EXPECT_NEAR(a.real(), b.real(), tol);
    EXPECT_NEAR(a.imag(), b.imag(), tol);
}

TEST(AcResponse, Divider) {
    dk::Net n;
    n.src("1", 1000, 0);
    n.r("1", "0", 1000);
    for (double f : {1.0, 1000.0, 20000.0}) {
        expectNear(dk::acResponse(n, {}, {}, f, 0, 1, 0), 0.5, 1e-15);
        expectNear(dk::acResponse(n, {}, {}, f, 1, 1, 0), 0.0, 1e-15);
        expectNear(dk::acResponse(n, {}, {}, f, 0, 0, 1), -0.5, 1e-15);
    }
    EXPECT_EQ(dk::acResponse(dk::Net(), {}, {}, 100, 0, 0, 0), Cx(0.0));
}

TEST(AcResponse, RcLowPass) {
    const double r = 4700, C = 22e-9;
    dk::Net n;
    n.src("1", r, 0);
    n.c("1", "0", C);
    for (double f : {10.0, 1539.0, 50000.0})
        expectNear(dk::acResponse(n, {}, {}, f, 0, 1, 0), 1.0 / Cx(1, kTwoPi * f * r * C), 1e-12);
}

TEST(AcResponse, CoupledWindings) {
    // Source r1 into a primary L1, secondary L2 loaded by R, coupling k.
    const double r1 = 50, L1 = 2.0, L2 = 0.08, k = 0.95, R = 8, M = k * std::sqrt(L1 * L2);
    dk::Net n;
    n.src("p", r1, 0);
    dk::Mat L(2, 2);
    L.data = {L1, M, M, L2};
    n.coupled({{"p", "0"}, {"s", "0"}}, L);
    n.r("s", "0", R);
    for (double f : {20.0, 200.0, 5000.0}) {
        const Cx jw(0, kTwoPi * f);
        // With V2 = 1: I2 = -1/R, I1 from V2 = jw (M I1 + L2 I2), V1 = jw (L1 I1 + M I2).
        const Cx i2 = -1.0 / R;
        const Cx i1 = (1.0 / jw - L2 * i2) / M;
        const Cx v1 = jw * (L1 * i1 + M * i2);
        const Cx vin = v1 + r1 * i1;
        expectNear(dk::acResponse(n, {}, {}, f, 0, n.nodes.at("s"), 0), 1.0 / vin, 1e-9);
    }
}

TEST(AcResponse, DeviceBlocksActAsConductances) {
    dk::Net base;
    base.src("a", 1000, 0);
    base.r("a", "b", 2000);
    base.r("b", "0", 3000);
    base.c("b", "0", 1e-8);
    dk::Net dev = base;
    dev.port("b", "0");
    dev.port("a", "0");
    dev.port("q", "0");  // a node nothing else touches
    const double f = 3000;
    const int b = base.nodes.at("b");

    // A zero Jacobian adds nothing.
    expectNear(dk::acResponse(dev, {{0, 0, 0, 0}, {0}}, {{0, 2}, {2, 1}}, f, 0, b, 0),
               dk::acResponse(base, {}, {}, f, 0, b, 0), 1e-12);

    // A diagonal entry is a conductance across its port, an off-diagonal one a
    // transconductance: compare with the same elements in the network.
    dk::Net same = base;
    same.r("b", "0", 1 / 1e-3);
    same.vccs.push_back({b, 0, base.nodes.at("a"), 0, 2e-4});
    expectNear(dk::acResponse(dev, {{1e-3, 2e-4, 0, 0}}, {{0, 2}}, f, 0, b, 0),
               dk::acResponse(same, {}, {}, f, 0, b, 0), 1e-12);

    // Blocks with no ports are skipped; the floating node stays solvable.
    const Cx r = dk::acResponse(dev, {{}, {0.0}}, {{0, 0}, {2, 1}}, f, 0, dev.nodes.at("q"), 0);
    EXPECT_TRUE(std::isfinite(r.real()));
    EXPECT_EQ(r, Cx(0.0));
}

TEST(NodeVoltages, DividerAndSingular) {
    dk::Net n;
    n.src("1", 1000, 0);
    n.r("1", "0", 1000);
    const auto v = dk::nodeVoltages(n, 48000, {}, {1.0}, {});
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0], 0.0);
    EXPECT_NEAR(v[1], 0.5, 1e-15);
    EXPECT_TRUE(n.outs.empty());  // the network is not changed

    dk::Net bad;
    bad.src("1", 1000, 0);
    bad.r("2", "3", 1000);
    EXPECT_EQ(dk::nodeVoltages(bad, 48000, {}, {1.0}, {}), std::vector<double>(4, 0.0));
}

}  // namespace
