// The history run in modal coordinates is the physical recursion in other
// coordinates: it must play the same samples to rounding, and every read or
// write of the state in physical terms must see and move the same state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "circuits.hpp"
#include "dk/compiler.hpp"
#include "dk/runner.hpp"

namespace {

constexpr double kFs = 48000;

// A resonant RLC (a complex pair of modes), a transformer of two windings
// and a diode clamp across the tank.
dk::Net tank() {
    dk::Net n;
    n.src("s", 1.0, 0);
    n.r("s", "a", 100);
    dk::Mat L1(1, 1);
    L1(0, 0) = 10e-3;
    n.coupled({{"a", "b"}}, L1);
    n.c("b", "0", 1e-6);
    n.c("a", "0", 100e-9);
    dk::Mat L2(2, 2);
    L2(0, 0) = 0.1;
    L2(0, 1) = L2(1, 0) = 0.09;
    L2(1, 1) = 0.1;
    n.coupled({{"b", "c"}, {"e", "0"}}, L2);
    n.r("c", "0", 470);
    n.r("e", "0", 1000);
    n.c("e", "0", 10e-9);
    n.port("b", "0");
    n.out("b", "0");
    n.out("e", "0");
    return n;
}

dk::Runner runner(bool modal) {
    dk::Runner r;
    r.devs = {dkt::dev(dkt::DiodePair, 0, 1)};
    r.fn = dkt::law;
    // Solved far below the agreement asked, so that the solver's stopping
    // point does not tell the two apart.
    r.opt.tol = 1e-11;
    r.opt.modal = modal;
    r.probes = {0, 1};
    r.set(dk::Compiler().compile(tank(), kFs));
    return r;
}

double scaleOf(const std::vector<double>& a) {
    double m = 0;
    for (double e : a) m = std::max(m, std::fabs(e));
    return m;
}

void expectNear(const std::vector<double>& a, const std::vector<double>& b, double rel, const char* what) {
    ASSERT_EQ(a.size(), b.size()) << what;
    const double tol = rel * (1 + scaleOf(b));
    for (std::size_t k = 0; k < a.size(); ++k) EXPECT_NEAR(a[k], b[k], tol) << what << " " << k;
}

TEST(Modal, PlaysThePhysicalRecursionThroughItsBoundaries) {
    dk::Runner phys = runner(false), modal = runner(true);
    ASSERT_TRUE(modal.sys.modal);
    ASSERT_LT(modal.sys.nReal, modal.sys.nb) << "the tank should ring: a complex pair";
    double yp[2], ym[2];
    auto play = [&](int from, int to, bool inModal = true) {
        for (int k = from; k < to; ++k) {
            const double u = 2.0 * std::sin(0.05 * k) + (k % 700 < 5 ? 3.0 : 0.0);
            phys.step(&u, yp);
            modal.step(&u, ym);
            ASSERT_EQ(modal.inModal, inModal) << "sample " << k;
            ASSERT_NEAR(ym[0], yp[0], 1e-9 * (1 + std::fabs(yp[0]))) << "sample " << k;
            ASSERT_NEAR(ym[1], yp[1], 1e-9 * (1 + std::fabs(yp[1]))) << "sample " << k;
            for (std::size_t q = 0; q < phys.probeI.size(); ++q)
                ASSERT_NEAR(modal.probeI[q], phys.probeI[q], 1e-9 * (1 + std::fabs(phys.probeI[q])));
        }
    };
    play(0, 1500);
    // Reads: the history and the branch voltages as the last sample left them.
    const dk::Runner::Held hp = phys.held(), hm = modal.held();
    expectNear(hm.x, hp.x, 1e-9, "held x");
    expectNear(hm.vb, hp.vb, 1e-9, "held vb");
    expectNear(modal.history(), phys.history(), 1e-9, "history");
    ASSERT_TRUE(modal.inModal) << "reading must not move the state";
    play(1500, 2000);

    // Writes: a history moved, then the state put back from a snapshot.
    phys.setHistory(1, phys.history()[1] + 1e-3);
    modal.setHistory(1, modal.history()[1] + 1e-3);
    EXPECT_FALSE(modal.inModal);
    play(2000, 2500);
    const dk::Runner::Held back = modal.held();
    play(2500, 2600);
    phys.resume(back);
    modal.resume(back);
    play(2600, 3000);

    // The maps recompiled in place under a running state.
    dk::Net moved = tank();
    moved.rs[1].v = 520;
    dk::Compiler c;
    for (dk::Runner* r : {&phys, &modal}) {
        c.compile(tank(), kFs);
        ASSERT_TRUE(c.recompile(moved, {1}, r->sys));
        r->refresh();
    }
    EXPECT_FALSE(modal.sys.modal);
    play(3000, 3500, false);
    ASSERT_TRUE(modal.sys.modalize());
    modal.refresh();
    play(3500, 4000);
}

TEST(Modal, TakesCoordinatesOnlyForTheSameMaps) {
    dk::Compiler c;
    const dk::Sys a = c.compile(tank(), kFs);
    ASSERT_TRUE(a.modal);
    dk::Sys b = a;
    b.modal = false;
    EXPECT_TRUE(b.takeModal(a));
    EXPECT_TRUE(b.modal);
    EXPECT_EQ(b.Tm, a.Tm);

    dk::Net moved = tank();
    moved.rs[1].v = 520;
    dk::Sys d = dk::Compiler().compile(moved, kFs);
    d.modal = false;
    EXPECT_FALSE(d.takeModal(a));
    EXPECT_FALSE(d.modal);
}

}  // namespace
