#include "krt/tube.hpp"

#include "krt/fastmath.hpp"
#include "krt/tube_ref.hpp"
#include "tests/krt/tube_dev.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr double DBL_EPS = std::numeric_limits<double>::epsilon();

using ktest::device;

dk::Dev coreDev(double flux, double vPrev, int ns, std::vector<double> s) {
    dk::Dev d = device(krt::DEV_CORE);
    d.par = krt::OT_SAT;
    d.dyn = true;
    d.halfT = 0.5 / 48000;
    d.flux = flux;
    d.vPrev = vPrev;
    d.ns = ns;
    const double lim[6] = {0.25, 0.75, 1.25, 1.75, 2.25, 2.75};
    for (int k = 0; k < 6; ++k) d.lim[k] = lim[k];
    for (size_t k = 0; k < s.size(); ++k) d.s[k] = s[k];
    return d;
}

struct Eval {
    double i[3];
    double J[9];
};

// Poisons the outputs first so that an entry the function forgets to write shows.
Eval eval(const dk::Dev& d, const std::vector<double>& v) {
    Eval e;
    std::fill(std::begin(e.i), std::end(e.i), std::numeric_limits<double>::quiet_NaN());
    std::fill(std::begin(e.J), std::end(e.J), std::numeric_limits<double>::quiet_NaN());
    krt::devFn(d, v.data(), e.i, e.J);
    return e;
}

// Compares the Jacobian with central differences of the currents. The step is
// relative to the voltage (step * max(1, |v|)). The tolerance is relative to
// the entry itself, plus a small share of the largest entry of its row (an
// entry that is the difference of two large terms, such as the 12AU7 plate
// slope, carries the rounding of those terms), plus what rounding of the
// currents does to the difference quotient (a reverse diode's slope of 1e-95 S
// is below it), plus 1e-30 S, a conductance nothing in the circuit can notice.
void checkJacobian(const dk::Dev& d, const std::vector<double>& v, double step = 1e-6) {
    const int np = d.np;
    const Eval at = eval(d, v);
    for (int n = 0; n < np; ++n) ASSERT_TRUE(std::isfinite(at.i[n])) << "current " << n;
    for (int n = 0; n < np * np; ++n) ASSERT_TRUE(std::isfinite(at.J[n])) << "J " << n;
    for (int c = 0; c < np; ++c) {
        const double h = step * std::max(1.0, std::abs(v[c]));
        std::vector<double> up = v, dn = v;
        up[c] += h;
        dn[c] -= h;
        const Eval a = eval(d, up), b = eval(d, dn);
        for (int r = 0; r < np; ++r) {
            double rowMax = 0;
            for (int cc = 0; cc < np; ++cc) rowMax = std::max(rowMax, std::abs(at.J[r * np + cc]));
            const double fd = (a.i[r] - b.i[r]) / (2 * h);
            const double an = at.J[r * np + c];
            const double rounding = 8 * DBL_EPS * std::max(std::abs(a.i[r]), std::abs(b.i[r])) / h;
            EXPECT_NEAR(an, fd, 2e-5 * std::abs(an) + 1e-7 * rowMax + rounding + 1e-30)
                << "type " << d.type << " row " << r << " col " << c << " at v = {" << v[0]
                << (np > 1 ? ", " + std::to_string(v[1]) : "") << (np > 2 ? ", " + std::to_string(v[2]) : "")
                << "}";
        }
    }
}

TEST(TubeModels, TriodeJacobiansMatchFiniteDifferences) {
    // -3.02: just inside the grid-current cut-off (x = -29.9); 3.6: past the
    // ramp's switch to linear (x > 35); -19.7 / -54: just inside the plate cut-offs.
    const double vgks[] = {-54, -19.7, -3.5, -3.02, -2, -1, -0.5, 0, 0.3, 1, 3, 3.6};
    const double vpks[] = {1e-3, 0.5, 5, 50, 100, 150, 300};
    for (uint32_t type : {krt::DEV_12AX7, krt::DEV_12AU7})
        for (double vgk : vgks)
            for (double vpk : vpks) checkJacobian(device(type), {vgk, vpk});
}

TEST(TubeModels, PowerGroupJacobianMatchesFiniteDifferences) {
    // Vg2k around the 1 V clamp, Vak just above 0, Vgk down to the g = -40 cut-off.
    const double vgks[] = {-93, -60, -40, -20, -5, -1, 0, 2};
    const double vg2ks[] = {0.5, 0.999, 1.001, 20, 100, 350};
    const double vaks[] = {-5, 1e-3, 0.5, 2, 20, 100, 400, 700};
    for (double k : {1.0, 3.12})
        for (double vgk : vgks)
            for (double vg2k : vg2ks)
                for (double vak : vaks) checkJacobian(device(krt::DEV_6550, k), {vgk, vg2k, vak});
}

TEST(TubeModels, CoreJacobianMatchesFiniteDifferences) {
    // Stops 3 and 4 start beyond their limits, the others inside; no step below
    // crosses a limit. The flux step per volt is halfT, so a coarser step is used.
    const std::vector<double> s = {0.1, -0.3, 1.0, -1.9, 2.3, 0};
    for (int ns : {0, 6})
        for (double flux : {0.0, 3.0, 5.9, -6.5})
            for (double vPrev : {0.0, 150.0})
                for (double v : {-400.0, -10.0, 0.0, 10.0, 400.0})
                    checkJacobian(coreDev(flux, vPrev, ns, s), {v}, 1e-3);
}

TEST(TubeModels, DiodeJacobiansMatchFiniteDifferences) {
    for (uint32_t type : {krt::DEV_DIODE, krt::DEV_RECT}) {
        const double nvt = type == krt::DEV_RECT ? 0.09306 : 0.049115;
        for (double x : {-200.0, -10.0, 0.0, 1.0, 20.0, 39.9, 40.1, 60.0}) checkJacobian(device(type), {x * nvt});
        checkJacobian(device(type), {10.0});
    }
}

TEST(TubeModels, DeepCutOffIsExactlyZero) {
    const Eval e = eval(device(krt::DEV_12AX7), {-100, 250});
    for (int n = 0; n < 2; ++n) EXPECT_EQ(e.i[n], 0.0);
    for (int n = 0; n < 4; ++n) EXPECT_EQ(e.J[n], 0.0);
    const Eval p = eval(device(krt::DEV_6550, 3), {-200, 350, 400});
    for (int n = 0; n < 3; ++n) EXPECT_EQ(p.i[n], 0.0);
    for (int n = 0; n < 9; ++n) EXPECT_EQ(p.J[n], 0.0);
}

// The 12AX7 plate law with its knee factor always evaluated, as the model
// defines it; the reference law (and the device function) skip exp(-Vpk)
// where it cannot matter.
Eval plate12AX7(double vgk, double vpk) {
    Eval e;
    krt::devFnRef(device(krt::DEV_12AX7), std::vector<double>{vgk, vpk}.data(), e.i, e.J);
    const double x = 2.02928 * (vgk + vpk / 100);
    const double ex = std::exp(x);
    const double sp = x > 35 ? x : std::log1p(ex), sig = x > 35 ? 1.0 : ex / (ex + 1.0);
    const double u = sp / 2.02928;
    const double p = std::exp(0.26 * std::log(u));
    const double E = std::exp(-vpk);
    const double F = 1 - E;
    const double dg = 0.00254401434 * p * sig;
    e.i[1] = 0.002019059 * u * p * F;
    e.J[2] = dg * F;
    e.J[3] = (dg / 100) * F + 0.002019059 * u * p * E;
    return e;
}

// Plate voltages on both sides of the shortcut, down to where the knee
// visibly changes the result. The reference law must match the full formula
// bit for bit; the device function's own outputs must be left unchanged by the
// knee terms it skips (F = 1 - E rounds to 1, and i E vanishes in J[3]); its
// agreement with the reference is tested in tube_fast_test.cpp.
TEST(TubeModels, Triode12AX7KneeShortcutChangesNoBit) {
    const double plates[] = {10, 30.5, 35, 37, 40, 45, 50, 63, 64, 64.0000001, 65, 80, 150, 300, 700, 2000, 1e5};
    for (double vpk : plates) {
        for (double vgk = -60; vgk <= 60; vgk += 0.37) {
            if (!(2.02928 * (vgk + vpk / 100) >= -40)) continue;
            Eval ref;
            krt::devFnRef(device(krt::DEV_12AX7), std::vector<double>{vgk, vpk}.data(), ref.i, ref.J);
            const Eval want = plate12AX7(vgk, vpk);
            EXPECT_EQ(ref.i[1], want.i[1]) << vgk << " " << vpk;
            EXPECT_EQ(ref.J[2], want.J[2]) << vgk << " " << vpk;
            EXPECT_EQ(ref.J[3], want.J[3]) << vgk << " " << vpk;
            if (vpk <= 64) continue;
            const Eval got = eval(device(krt::DEV_12AX7), {vgk, vpk});
            const double E = krt::fm::exp(-vpk), F = 1 - E;
            EXPECT_EQ(got.i[1] * F, got.i[1]) << vgk << " " << vpk;
            EXPECT_EQ(got.J[2] * F, got.J[2]) << vgk << " " << vpk;
            EXPECT_EQ(got.J[3] * F + got.i[1] * E, got.J[3]) << vgk << " " << vpk;
        }
    }
}

TEST(TubeModels, NoPlateVoltageNoPlateCurrent) {
    for (uint32_t type : {krt::DEV_12AX7, krt::DEV_12AU7}) {
        for (double vgk : {-2.0, 0.0, 1.0}) {
            for (double vpk : {0.0, -50.0}) {
                const Eval e = eval(device(type), {vgk, vpk});
                EXPECT_EQ(e.i[1], 0.0);
                EXPECT_EQ(e.J[2], 0.0);
                EXPECT_EQ(e.J[3], 0.0);
                // The grid does not see the plate.
                const Eval ref = eval(device(type), {vgk, 200});
                EXPECT_EQ(e.i[0], ref.i[0]);
                EXPECT_EQ(e.J[0], ref.J[0]);
                EXPECT_EQ(e.J[1], 0.0);
            }
        }
        EXPECT_GT(eval(device(type), {1.0, 0.0}).i[0], 0.0);
    }
    // The 12AU7's grid draws 0.53 of the 12AX7's.
    EXPECT_NEAR(eval(device(krt::DEV_12AU7), {1.0, 0}).i[0] / eval(device(krt::DEV_12AX7), {1.0, 0}).i[0], 0.53,
                1e-12);
}

TEST(TubeModels, Triode12AX7HasMuOfHundredAndASoftKnee) {
    // Well above the knee the plate current depends on Vgk + Vpk/100 only.
    const Eval a = eval(device(krt::DEV_12AX7), {-1.0, 200});
    const Eval b = eval(device(krt::DEV_12AX7), {0.0, 100});
    EXPECT_NEAR(a.i[1], b.i[1], 1e-12 * b.i[1]);
    EXPECT_NEAR(a.J[2] / a.J[3], 100.0, 1e-9);
    // At 1 mV the knee factor 1 - e^-0.001 leaves 0.1 % of the current.
    const Eval knee = eval(device(krt::DEV_12AX7), {0.0, 1e-3});
    const double x = 2.02928 * 1e-5;
    const double u = std::log1p(std::exp(x)) / 2.02928;
    const double noKnee = 0.002019059 * std::pow(u, 1.26);
    EXPECT_NEAR(knee.i[1] / noKnee, 1 - std::exp(-1e-3), 1e-12);
}

TEST(TubeModels, PowerGroupWithoutPlateVoltageFeedsOnlyTheScreen) {
    const dk::Dev d = device(krt::DEV_6550);
    for (double vak : {0.0, -30.0}) {
        const Eval e = eval(d, {-30, 350, vak});
        // The space current is that of any plate voltage; only its division changes.
        const Eval hi = eval(d, {-30, 350, 1e6});
        const double m = hi.i[2] / (0.0011150572434476236 + 1e6 * 0.0004977818974 / 819.3385653);
        EXPECT_NEAR(e.i[1], m * 9.1 / 9484.117311, 1e-10 * e.i[1]);
        EXPECT_GT(e.i[1], 0.0);
        EXPECT_EQ(e.i[2], 0.0);
        EXPECT_EQ(e.J[5], 0.0);
        EXPECT_EQ(e.J[8], 0.0);
    }
    const Eval at0 = eval(d, {-30, 350, 0.0});
    const Eval justAbove = eval(d, {-30, 350, 1e-9});
    EXPECT_NEAR(justAbove.i[1], at0.i[1], 1e-9 * at0.i[1]);
    EXPECT_NEAR(justAbove.i[2], 0.0, 1e-9 * at0.i[1]);
}

TEST(TubeModels, PowerGroupScreenBelowOneVoltIsHeldAtOne) {
    const dk::Dev d = device(krt::DEV_6550);
    const Eval lo = eval(d, {-5, 0.5, 300});
    const Eval one = eval(d, {-5, 1.0, 300});
    for (int n = 0; n < 3; ++n) EXPECT_EQ(lo.i[n], one.i[n]);
    EXPECT_EQ(lo.J[4], 0.0);
    EXPECT_EQ(lo.J[7], 0.0);
    EXPECT_GT(eval(d, {-5, 1.5, 300}).J[7], 0.0);
}

TEST(TubeModels, PowerGroupScalesExactlyWithK) {
    for (const std::vector<double>& v : {std::vector<double>{-40, 350, 300}, {0.5, 300, 20}, {-20, 0.5, -3}}) {
        const Eval one = eval(device(krt::DEV_6550, 1), v);
        const Eval k = eval(device(krt::DEV_6550, 3.12), v);
        for (int n = 0; n < 3; ++n) EXPECT_EQ(k.i[n], 3.12 * one.i[n]);
        for (int n = 0; n < 9; ++n) EXPECT_EQ(k.J[n], 3.12 * one.J[n]);
    }
    // Triodes ignore k.
    const Eval t1 = eval(device(krt::DEV_12AX7, 1), {-1, 200});
    const Eval t5 = eval(device(krt::DEV_12AX7, 5), {-1, 200});
    EXPECT_EQ(t1.i[1], t5.i[1]);
}

TEST(TubeModels, DiodeTangentBeyondFortySlopeVoltages) {
    struct Case {
        uint32_t type;
        double is, nvt, slope;
    };
    for (const Case c : {Case{krt::DEV_RECT, 7e-9, 0.09306, 17705747559.19987},
                         Case{krt::DEV_DIODE, 2e-9, 0.049115, 9585066347.837524}}) {
        const double v40 = 40 * c.nvt;
        const Eval at = eval(device(c.type), {v40});
        const Eval above = eval(device(c.type), {v40 * (1 + 1e-12)});
        EXPECT_NEAR(above.i[0], at.i[0], 1e-9 * at.i[0]);
        EXPECT_NEAR(above.J[0], at.J[0], 1e-9 * at.J[0]);
        EXPECT_NEAR(above.J[0], c.slope, 1e-13 * c.slope);
        const Eval ten = eval(device(c.type), {10.0});
        EXPECT_TRUE(std::isfinite(ten.i[0]));
        EXPECT_NEAR(ten.i[0], at.i[0] + c.slope * (10.0 - v40), 1e-9 * ten.i[0]);
        EXPECT_NEAR(ten.J[0], c.slope, 1e-13 * c.slope);
        // Reverse: the current settles at -IS, no lower clamp.
        EXPECT_NEAR(eval(device(c.type), {-50.0}).i[0], -c.is, 1e-20);
        EXPECT_EQ(eval(device(c.type), {0.0}).i[0], 0.0);
    }
}

TEST(TubeModels, UnlistedKindsUseTheSignalDiodeLaw) {
    for (uint32_t type : {3u, 7u, 1000u}) {
        for (double v : {-1.0, 0.3, 0.6, 5.0}) {
            const Eval a = eval(device(type), {v});
            const Eval b = eval(device(krt::DEV_DIODE), {v});
            EXPECT_EQ(a.i[0], b.i[0]);
            EXPECT_EQ(a.J[0], b.J[0]);
        }
    }
}

TEST(TubeModels, CoreSaturationAndStops) {
    // Pure saturation: I = PHI^7 / (PHIS^6 L0); at PHI = PHIS that is PHIS / L0.
    dk::Dev pure = coreDev(6.0, 0, 0, {});
    const Eval e = eval(pure, {0.0});
    EXPECT_NEAR(e.i[0], 6.0 / 30.0, 1e-15);
    EXPECT_NEAR(e.J[0], 7.0 / 30.0 * pure.halfT, 1e-18);

    // Nothing magnetised, nothing flows.
    EXPECT_EQ(eval(coreDev(0, 0, 6, {0, 0, 0, 0, 0, 0}), {0.0}).i[0], 0.0);

    // Stops all inside their limits shift I by a constant and leave the slope.
    const std::vector<double> inside = {0.1, -0.5, 1.0, 0.0, -2.0, 2.5};
    for (double flux : {0.0, 2.0, -4.0}) {
        for (double v : {-200.0, 0.0, 300.0}) {
            const Eval s0 = eval(coreDev(flux, 0, 0, {}), {v});
            const Eval s6 = eval(coreDev(flux, 0, 6, inside), {v});
            const double c = 0.5 * 0.15 / 1.5 / 30;
            double sum = 0;
            for (double x : inside) sum += x;
            EXPECT_NEAR(s6.i[0] - s0.i[0], c * sum - 6 * c * flux, 1e-15);
            EXPECT_NEAR(s6.J[0], s0.J[0], 1e-18);
        }
    }
    // Stops beyond their limits hold their share and take no slope.
    const Eval out = eval(coreDev(0, 0, 2, {5.0, -5.0}), {0.0});
    EXPECT_NEAR(out.J[0], -2 * (0.5 * 0.15 / 1.5 / 30) * (0.5 / 48000), 1e-20);
}

}  // namespace
