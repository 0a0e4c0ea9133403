#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "circuits.hpp"
#include "dk/compiler.hpp"
#include "dk/runner.hpp"
#include "dk/steady.hpp"

namespace {

// Source 0 through 1 kohm into node a, clamped by a diode pair; a winding
// carries a on to c, which a 2 kohm resistor and a capacitor load; a
// capacitor also couples a to a node d that a 10 kohm resistor returns to a
// second source. At DC the winding is a short and the capacitors are open.
struct Clamp {
    dk::Net net;
    std::vector<dk::Dev> devs;

    Clamp() {
        net.src("s", 1.0, 0);
        net.r("s", "a", 1000);
        devs.push_back(dkt::dev(dkt::DiodePair, net.port("a", "0"), 1));
        dk::Mat L(1, 1);
        L(0, 0) = 0.5;
        net.coupled({{"a", "c"}}, L);
        net.r("c", "0", 2000);
        net.c("c", "0", 10e-6);
        net.c("a", "d", 1e-6);
        net.r("d", "e", 10000);
        net.src("e", 1.0, 1);
        net.out("a", "0");
    }

    dk::Runner runner(double fs) const {
        dk::Runner r;
        r.devs = devs;
        r.fn = dkt::law;
        r.set(dk::Compiler().compile(net, fs));
        return r;
    }
};

// Node a from the diode law by bisection: (u - Va)/1001 = Va/2k + i_diode(Va).
double clampVoltage(double u) {
    double lo = -50, hi = 50;
    for (int k = 0; k < 200; ++k) {
        const double m = 0.5 * (lo + hi);
        double i[1], J[1];
        dk::Dev d = dkt::dev(dkt::DiodePair, 0, 1);
        dkt::law(d, &m, i, J);
        ((u - m) / 1001 - m / 2000 - i[0] > 0 ? lo : hi) = m;
    }
    return 0.5 * (lo + hi);
}

TEST(DcSolve, MatchesTheDiodeLawFromAnyGuess) {
    const Clamp c;
    const int a = c.net.nodes.at("a"), cn = c.net.nodes.at("c"), d = c.net.nodes.at("d");
    for (double u : {0.2, 5.0, -30.0}) {
        const double want = clampVoltage(u);
        // A guess far off on the wrong side must still end at the solution.
        for (double g : {0.0, 400.0, -400.0}) {
            std::vector<double> guess(static_cast<size_t>(c.net.nn) + 1, g);
            const dk::Dc dc = dk::dcSolve(c.net, c.devs, dkt::law, {u, 3.0}, guess);
            ASSERT_TRUE(dc.ok) << "u " << u << " guess " << g;
            EXPECT_NEAR(dc.V[a], want, 1e-9);
            EXPECT_NEAR(dc.V[cn], want, 1e-12);            // the winding shorts a to c
            EXPECT_NEAR(dc.iw.at(0), want / 2000, 1e-12);  // and carries c's load
            EXPECT_NEAR(dc.V[d], 3.0, 1e-9);               // no current through the open capacitor
        }
    }
}

// A node only capacitors reach has no DC voltage of its own: it keeps its guess.
TEST(DcSolve, NodeOnlyCapacitorsReachKeepsItsGuess) {
    dk::Net net;
    net.src("a", 1.0, 0);
    net.c("a", "f", 1e-6);
    net.c("f", "0", 1e-6);
    std::vector<double> guess(static_cast<size_t>(net.nn) + 1, 0.0);
    guess[net.nodes.at("f")] = 7.0;
    const dk::Dc dc = dk::dcSolve(net, {}, dkt::law, {2.0}, guess);
    ASSERT_TRUE(dc.ok);
    EXPECT_NEAR(dc.V[net.nodes.at("a")], 2.0, 1e-9);
    EXPECT_NEAR(dc.V[net.nodes.at("f")], 7.0, 1e-6);
}

// The runner put at rest stays there exactly, and a long run from nothing
// ends at the same place.
TEST(ToRest, RunnerStaysPutAndAgreesWithALongRun) {
    const Clamp c;
    const std::vector<double> u = {5.0, 3.0};
    dk::Runner rest = c.runner(8000);
    ASSERT_TRUE(dk::toRest(rest, c.net, u, std::vector<double>(static_cast<size_t>(c.net.nn) + 1, 0.0)));
    const std::vector<double> x0 = rest.history(), v0 = rest.v;
    double out[1];
    for (int k = 0; k < 2000; ++k) rest.step(u.data(), out);
    for (size_t k = 0; k < x0.size(); ++k) EXPECT_NEAR(rest.history()[k], x0[k], 1e-9 * (1 + std::fabs(x0[k])));
    for (size_t k = 0; k < v0.size(); ++k) EXPECT_NEAR(rest.v[k], v0[k], 1e-9);
    EXPECT_NEAR(out[0], clampVoltage(5.0), 1e-9);

    dk::Runner run = c.runner(8000);
    // Solved well within the tolerance compared: at the default one the
    // clamp wanders by it, the same rounding steering it either way.
    run.opt.tol = 1e-10;
    double last = 0;
    for (int k = 0; k < 80000; ++k) {
        run.step(u.data(), out);
        last = out[0];
    }
    EXPECT_NEAR(last, clampVoltage(5.0), 1e-6);
    for (size_t k = 0; k < x0.size(); ++k) EXPECT_NEAR(run.history()[k], x0[k], 1e-6 * (1 + std::fabs(x0[k])));
}

// An RC discharge and an RL charge, started at one rate and carried mid-way
// to another, follow their exponentials on.
TEST(Carry, KeepsCapacitorVoltageAndWindingCurrent) {
    dk::Net net;
    net.src("s", 1.0, 0);
    net.r("s", "a", 999);
    net.c("a", "0", 1e-6);  // RC = 1 ms
    net.src("t", 1.0, 1);
    net.r("t", "b", 99);
    dk::Mat L(1, 1);
    L(0, 0) = 0.1;  // L/R = 1 ms
    net.coupled({{"b", "0"}}, L);
    net.out("a", "0");
    net.out("t", "b");
    auto make = [&](double fs) {
        dk::Runner r;
        r.fn = dkt::law;
        r.set(dk::Compiler().compile(net, fs));
        return r;
    };
    dk::Runner lo = make(8000), hi = make(96000);
    // At rest with 1 V on the capacitor and no current in the winding.
    ASSERT_TRUE(dk::toRest(lo, net, {1.0, 0.0}, {}));
    const std::vector<double> u = {0.0, 1.0};
    double out[2];
    for (int k = 0; k < 4; ++k) lo.step(u.data(), out);  // 0.5 ms
    dk::carry(lo, hi);
    for (int k = 1; k <= 96; ++k) {  // 1 ms more
        hi.step(u.data(), out);
        // The input's step at 8 kHz acts half a sample late, as trapezoidal steps do.
        const double t = 0.5e-3 - 0.5 / 8000 + k / 96000.0;
        EXPECT_NEAR(out[0], std::exp(-t / 1e-3), 2e-3) << k;
        EXPECT_NEAR(out[1] / 99, (1 - std::exp(-t / 1e-3)) / 100, 2e-5) << k;
    }
}

}  // namespace
