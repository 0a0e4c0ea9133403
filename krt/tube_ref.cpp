#include "krt/tube_ref.hpp"

#include "krt/diode.hpp"
#include "krt/math.hpp"
#include "krt/tube.hpp"

#include <cmath>

namespace krt {

namespace {

// Smoothed ramp log(1 + e^x) and its slope; linear past 35 where exp would
// only add rounding (and later overflow).
struct Ramp {
    double sp;
    double sig;
};

inline Ramp ramp(double x) {
    if (x > 35) return {x, 1.0};
    const double e = std::exp(x);
    return {std::log1p(e), e / (e + 1.0)};
}

// Control-grid current; a weights the law per tube type.
inline void gridCurrent(double vgk, double a, double& ig, double& dig) {
    const double x = 9.901 * vgk;
    if (x < -30) {
        ig = 0;
        dig = 0;
        return;
    }
    const Ramp r = ramp(x);
    const double u = r.sp / 9.901;
    // One pow serves both: u^1.314 = u * u^0.314.
    const double q = std::pow(u, 1.314 - 1);
    ig = a * 0.0006177 * (u * q);
    dig = a * 0.0008116578 * q * r.sig;
}

// mu-100 law with a soft knee (1 - e^-Vpk) at low plate voltage.
void triode12AX7(const double* v, double* i, double* J) {
    const double vgk = v[0], vpk = v[1];
    gridCurrent(vgk, 1.0, i[0], J[0]);
    J[1] = 0;
    i[1] = 0;
    J[2] = 0;
    J[3] = 0;
    if (vpk <= 0) return;
    const double x = 2.02928 * (vgk + vpk / 100);
    if (x < -40) return;
    const Ramp r = ramp(x);
    const double u = r.sp / 2.02928;
    const double p = std::exp(0.26 * std::log(u));
    // Past 64 V the knee term changes no bit: e^-Vpk < 2^-54 leaves F = 1
    // exactly, and in J[3] the E term is below 1e-19 of the first (u / sig
    // <= x + 1 < 1e9), far under half an ulp; so exp is skipped there.
    const double E = vpk > 64 && x < 1e9 ? 0.0 : std::exp(-vpk);
    const double F = 1 - E;
    const double dg = 0.00254401434 * p * r.sig;
    i[1] = 0.002019059 * u * p * F;
    J[2] = dg * F;
    J[3] = (dg / 100) * F + 0.002019059 * u * p * E;
}

void triode12AU7(const double* v, double* i, double* J) {
    const double vgk = v[0], vpk = v[1];
    gridCurrent(vgk, 0.53, i[0], J[0]);
    J[1] = 0;
    i[1] = 0;
    J[2] = 0;
    J[3] = 0;
    if (vpk <= 0) return;
    const double f = std::sqrt(vpk * vpk + 992);
    const double g = 85.3 * (0.048239266763145196 + vgk / f);
    if (g < -40) return;
    const Ramp r = ramp(g);
    const double e1 = (vpk / 85.3) * r.sp;
    if (e1 <= 0) return;
    const double ip = std::exp(1.35 * std::log(e1)) / 751.3;
    const double dm = 1.35 * ip / e1;
    i[1] = ip;
    J[2] = vpk * dm * r.sig / f;
    J[3] = (r.sp / 85.3 - r.sig * vgk * vpk * vpk / (f * f * f)) * dm;
}

// Three 6550 in parallel (scaled by k): space current from grid and screen,
// divided between screen and plate by the plate voltage.
void group6550(const dk::Dev& dev, const double* v, double* i, double* J) {
    for (int n = 0; n < 3; ++n) i[n] = 0;
    for (int n = 0; n < 9; ++n) J[n] = 0;
    const double vgk = v[0], vg2k = v[1], t = v[2];
    gridCurrent(vgk, 0.92, i[0], J[0]);

    const double d = vg2k > 1 ? vg2k : 1.0;
    const double f = std::sqrt(d * d + 3205.1);
    const double g = 299.9999313 * (0.12974695690507684 + vgk / f);
    if (g >= -40) {
        const Ramp r = ramp(g);
        const double e1 = (d / 299.9999313) * r.sp;
        const double m = std::exp(1.606514837 * std::log(e1));
        const double dm = 1.606514837 * m / e1;
        const double dmGk = dm * r.sig * d / f;
        // Below 1 V the screen is held at 1 V, so its slope is frozen at 0.
        const double dmG2k = vg2k > 1 ? dm * (r.sp / 299.9999313 - vgk * r.sig * d * d / (f * f * f)) : 0.0;

        double w2, wp, dw2, dwp;
        if (t > 0) {
            const double A = 0.069 * t;
            const double sA = std::sqrt(A);
            const double B = std::exp(-A * sA);
            const double dB = -0.1035 * sA * B;
            w2 = (1 + 8.1 * B) / 9484.117311;
            dw2 = 8.1 * dB / 9484.117311;
            wp = (1 - B) * 0.0011150572434476236 + t * 0.0004977818974 / 819.3385653;
            dwp = -0.0011150572434476236 * dB + 6.075411539034998e-7;
        } else {
            // With no plate voltage the whole space current goes to the screen.
            w2 = 0.0009594988865696032;
            wp = 0;
            dw2 = 0;
            dwp = 0;
        }
        i[1] = m * w2;
        i[2] = m * wp;
        J[3] = w2 * dmGk;
        J[4] = w2 * dmG2k;
        J[5] = m * dw2;
        J[6] = wp * dmGk;
        J[7] = wp * dmG2k;
        J[8] = m * dwp;
    }
    const double k = dev.k;
    for (int n = 0; n < 3; ++n) i[n] *= k;
    for (int n = 0; n < 9; ++n) J[n] *= k;
}

}  // namespace

void devFnRef(const dk::Dev& dev, const double* v, double* i, double* J) {
    switch (dev.type) {
        case DEV_12AX7: triode12AX7(v, i, J); break;
        case DEV_12AU7: triode12AU7(v, i, J); break;
        case DEV_6550: group6550(dev, v, i, J); break;
        case DEV_CORE: coreLaw(dev, v, i, J); break;
        default: diodeLaw<LibmMath>(dev.type, v, i, J); break;
    }
}

}  // namespace krt
