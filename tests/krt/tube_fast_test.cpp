// The device function against the plain C-library laws (krt::devFnRef) over
// dense grids of port voltages: cut-off, the knees, grid conduction, the
// diodes' tangent continuation and both sides of every switch in the code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "krt/fastmath.hpp"
#include "krt/tube.hpp"
#include "krt/tube_ref.hpp"
#include "tests/krt/tube_dev.hpp"

namespace {

// Every current and Jacobian entry agrees with the reference to REL of
// itself, or to TERM of its terms where it is a difference that cancels: the
// 12AU7 plate slope and the 6550 screen slopes (TERM of the row's largest
// entry), and a diode's current IS (e^x - 1) near 0 V (TERM of IS e^x); or to
// TINY absolute (amperes or siemens), which nothing in the circuit notices.
constexpr double REL = 1e-13;
constexpr double TERM = 1e-15;
constexpr double TINY = 1e-30;

struct Worst {
    double rel = 0;
    std::vector<double> at;
};

// Compares one point and keeps the worst relative error seen; the first few
// failures are reported with their voltages.
void compare(const dk::Dev& d, const std::vector<double>& v, Worst& worst, double iScale = 0) {
    const int np = d.np;
    double i[3], J[9], ri[3], rJ[9];
    krt::devFn(d, v.data(), i, J);
    krt::devFnRef(d, v.data(), ri, rJ);
    auto check = [&](double got, double want, double scale, const char* what, int n) {
        const double err = std::abs(got - want);
        const double rel = err / std::max(std::abs(want), TINY);
        if (err > TINY && rel > worst.rel) {
            worst.rel = rel;
            worst.at = v;
        }
        EXPECT_LE(err, REL * std::abs(want) + TERM * scale + TINY)
            << "type " << d.type << " " << what << "[" << n << "] got " << got << " want " << want << " at v = {"
            << v[0] << (np > 1 ? ", " + std::to_string(v[1]) : "") << (np > 2 ? ", " + std::to_string(v[2]) : "")
            << "}";
    };
    for (int r = 0; r < np; ++r) {
        check(i[r], ri[r], iScale, "i", r);
        double rowMax = 0;
        for (int c = 0; c < np; ++c) rowMax = std::max(rowMax, std::abs(rJ[r * np + c]));
        for (int c = 0; c < np; ++c) check(J[r * np + c], rJ[r * np + c], rowMax, "J", r * np + c);
    }
}

using ktest::device;

// Values on both sides of v, a few ulps and a little further out.
void around(double v, std::vector<double>& out) {
    double lo = v, hi = v;
    for (int n = 0; n < 4; ++n) {
        lo = std::nextafter(lo, -INFINITY);
        hi = std::nextafter(hi, INFINITY);
        out.push_back(lo);
        out.push_back(hi);
    }
    out.push_back(v);
    for (double s : {1e-12, 1e-9, 1e-6, 1e-3}) {
        out.push_back(v - s * std::max(1.0, std::abs(v)));
        out.push_back(v + s * std::max(1.0, std::abs(v)));
    }
}

std::vector<double> span(double lo, double hi, double step) {
    std::vector<double> out;
    for (double x = lo; x <= hi; x += step) out.push_back(x);
    return out;
}

void report(const char* what, const Worst& w) { std::printf("%s: worst relative error %.3g\n", what, w.rel); }

// Ramp argument x = a * (vgk + b) for both triode laws' switches: the grid
// cut-off (-30), the plate cut-off (-40), the series (-12.5) and the linear
// ramp (35).
TEST(TubeFast, TriodesMatchTheReferenceLaws) {
    std::vector<double> grids = span(-60, 6, 0.0137);
    for (double x : {-30.0, -12.5, 35.0}) around(x / 9.901, grids);
    std::vector<double> plates = {1e-9, 1e-3, 0.3, 1, 5, 20, 36, 37.5, 50, 63.9, 100, 150, 250, 400, 1000, 1e5};
    around(64, plates);
    for (uint32_t type : {krt::DEV_12AX7, krt::DEV_12AU7}) {
        Worst w;
        for (double vpk : plates)
            for (double vgk : grids) compare(device(type), {vgk, vpk}, w);
        // The plate ramp's switches for a few plate voltages.
        for (double vpk : {2.0, 80.0, 250.0}) {
            std::vector<double> at;
            for (double x : {-40.0, -12.5, 35.0}) {
                if (type == krt::DEV_12AX7) {
                    around(x / 2.02928 - vpk / 100, at);
                } else {
                    const double f = std::sqrt(vpk * vpk + 992);
                    around((x / 85.3 - 0.048239266763145196) * f, at);
                }
            }
            for (double vgk : at) compare(device(type), {vgk, vpk}, w);
        }
        report(type == krt::DEV_12AX7 ? "12AX7" : "12AU7", w);
    }
}

TEST(TubeFast, PowerGroupMatchesTheReferenceLaw) {
    std::vector<double> grids = span(-150, 6, 0.0731);
    for (double x : {-30.0, -12.5, 35.0}) around(x / 9.901, grids);
    const double screens[] = {0.5, 1, 1.001, 10, 100, 250, 400, 450};
    std::vector<double> plates = {-5, 0, 1e-9, 1e-3, 0.5, 5, 50, 172, 400, 700, 5000};
    Worst w;
    for (double k : {1.0, 3.12})
        for (double vg2k : screens)
            for (double vak : plates)
                for (double vgk : grids) compare(device(krt::DEV_6550, k), {vgk, vg2k, vak}, w);
    // The space-current ramp's switches.
    for (double vg2k : {1.0, 400.0}) {
        const double f = std::sqrt(vg2k * vg2k + 3205.1);
        std::vector<double> at;
        for (double x : {-40.0, -12.5, 35.0}) around((x / 299.9999313 - 0.12974695690507684) * f, at);
        for (double vgk : at) compare(device(krt::DEV_6550), {vgk, vg2k, 300}, w);
    }
    report("6550", w);
}

TEST(TubeFast, DiodesMatchTheReferenceLaws) {
    for (uint32_t type : {krt::DEV_DIODE, krt::DEV_RECT}) {
        const double nvt = type == krt::DEV_RECT ? 0.09306 : 0.049115;
        std::vector<double> vs = span(-3, 6, 0.000731);
        for (double v : span(-600, -3, 0.0913)) vs.push_back(v);
        // The tangent at x = 40 and the exp's own switches into the C library.
        for (double x : {40.0, -708.0, -746.0, 709.0, 0.0}) around(x * nvt, vs);
        for (double v = 1e-15; v < 1e-2; v *= 1.7) {
            vs.push_back(v);
            vs.push_back(-v);
        }
        const double is = type == krt::DEV_RECT ? 7e-9 : 2e-9;
        Worst w;
        for (double v : vs) compare(device(type), {v}, w, is * std::exp(v / nvt));
        report(type == krt::DEV_RECT ? "rectifier" : "diode", w);
    }
}

// A diverging Newton step can hand over NaN or infinite voltages: the fast
// path must neither read outside its tables nor hide a NaN the reference law
// would give.
TEST(TubeFast, NonFiniteVoltagesGiveWhatTheReferenceGives) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = INFINITY;
    for (uint32_t type : {krt::DEV_12AX7, krt::DEV_12AU7, krt::DEV_6550, krt::DEV_DIODE, krt::DEV_RECT}) {
        const dk::Dev d = device(type);
        for (double bad : {nan, inf, -inf}) {
            for (int port = 0; port < d.np; ++port) {
                std::vector<double> v = {-1.0, 250.0, 300.0};
                if (type == krt::DEV_6550) v = {-20.0, 400.0, 300.0};
                v[port] = bad;
                double i[3], J[9], ri[3], rJ[9];
                krt::devFn(d, v.data(), i, J);
                krt::devFnRef(d, v.data(), ri, rJ);
                for (int n = 0; n < d.np; ++n)
                    EXPECT_EQ(std::isnan(i[n]), std::isnan(ri[n]))
                        << "type " << type << " port " << port << " i" << n;
                for (int n = 0; n < d.np * d.np; ++n)
                    EXPECT_EQ(std::isnan(J[n]), std::isnan(rJ[n]))
                        << "type " << type << " port " << port << " J" << n;
            }
        }
    }
}

}  // namespace
