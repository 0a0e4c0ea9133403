#include "krt/tube.hpp"

#include <cmath>

#include "krt/diode.hpp"
#include "krt/fastmath.hpp"
#include "krt/math.hpp"

namespace krt {

namespace {

// Smoothed ramp log(1 + e^x), its slope and its log (through which every law
// raises it to a power); linear past 35 where exp would only add rounding
// (and later overflow).
struct Ramp {
    double sp;
    double sig;
    double lsp;
};

inline Ramp ramp(double x) {
    if (x > 35) return {x, 1.0, fm::log(x)};
    const double e = fm::exp(x);
    if (!(x >= -12.5)) {
        // Deep in cut-off (e < 2^-18) the series to e^3 are exact to double
        // precision (the next terms are below 2^-54 relative, or 2^-57
        // absolute for log(sp) = x + log(1 - e/2 + e^2/3) = x - e/2 +
        // 5 e^2/24 - e^3/8), so neither a log nor a division is needed. A
        // cut-off grid, the common case, lives here. A NaN comes here too
        // and stays NaN: the table below must not be indexed with it.
        return {e * (1 - e * (0.5 - e * (1.0 / 3))), e * (1 - e * (1 - e)), x - e * (0.5 - e * (5.0 / 24))};
    }
    // log(sp) straight from x; sp and the slope run beside it.
    const double lsp = fm::logSoftplus(x);
    return {fm::exp(lsp), e / (1 + e), lsp};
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
    // One power serves both: u^1.314 = u * u^0.314.
    const double q = fm::exp((1.314 - 1) * (r.lsp - LN_9901));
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
    const double p = fm::exp(0.26 * (r.lsp - LN_202928));
    // Past 64 V the knee term changes no bit: e^-Vpk < 2^-54 leaves F = 1
    // exactly, and in J[3] the E term is below 1e-19 of the first (u / sig
    // <= x + 1 < 1e9), far under half an ulp; so exp is skipped there.
    const double E = vpk > 64 && x < 1e9 ? 0.0 : fm::exp(-vpk);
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
    // log(e1) in two parts, so that the log of the plate factor runs beside
    // the ramp.
    const double ip = fm::exp(1.35 * (fm::log(vpk / 85.3) + r.lsp)) * (1 / 751.3);
    const double dm = 1.35 * ip / e1;
    i[1] = ip;
    J[2] = dm * (vpk * r.sig / f);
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
        // As for the 12AU7: log(e1) in two parts.
        const double e1 = (d / 299.9999313) * r.sp;
        const double m = fm::exp(1.606514837 * (fm::log(d / 299.9999313) + r.lsp));
        const double dm = 1.606514837 * m / e1;
        const double dmGk = dm * (r.sig * d / f);
        // Below 1 V the screen is held at 1 V, so its slope is frozen at 0.
        const double dmG2k = vg2k > 1 ? dm * (r.sp / 299.9999313 - vgk * r.sig * d * d / (f * f * f)) : 0.0;

        double w2, wp, dw2, dwp;
        if (t > 0) {
            const double A = 0.069 * t;
            const double sA = std::sqrt(A);
            const double B = fm::exp(-A * sA);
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

// Output transformer core: saturation (PHI/PHIS)^6 on top of the linear
// primary inductance, plus play-operator stops for hysteresis. The flux of
// this sample is the trapezoidal integral; the runner commits the states.
void coreLaw(const dk::Dev& dev, const double* v, double* i, double* J) {
    const double* par = dev.par ? dev.par : OT_SAT;
    const double L0 = par[0], PHIS = par[1], ETA = par[2];
    const double phi = (v[0] + dev.vPrev) * dev.halfT + dev.flux;
    const double r = phi / PHIS;
    const double r2 = r * r;
    const double h = r2 * r2 * r2;
    double I = (phi / L0) * h;
    double S = 7 * h / L0;
    const int n = dev.ns < 8 ? dev.ns : 8;
    if (n > 0) {
        const double c = 0.5 * ETA / 1.5 / L0;
        I -= n * c * phi;
        S -= n * c;
        const double dphi = phi - dev.flux;
        for (int s = 0; s < n; ++s) {
            const double y = dev.s[s] + dphi;
            const double lim = dev.lim[s];
            if (y > lim) {
                I += c * lim;
            } else if (y < -lim) {
                I += -c * lim;
            } else {
                I += c * y;
                S += c;
            }
        }
    }
    i[0] = I;
    J[0] = S * dev.halfT;
}

void devLim(const dk::Dev& dev, const double* vOld, double* vNew) {
    if (dev.type == DEV_12AX7 || dev.type == DEV_12AU7 || dev.type == DEV_6550 || dev.type == DEV_CORE) return;
    diodeLimit(dev.type, vOld, vNew);
}

void devFn(const dk::Dev& dev, const double* v, double* i, double* J) {
    switch (dev.type) {
        case DEV_12AX7: triode12AX7(v, i, J); break;
        case DEV_12AU7: triode12AU7(v, i, J); break;
        case DEV_6550: group6550(dev, v, i, J); break;
        case DEV_CORE: coreLaw(dev, v, i, J); break;
        default: diodeLaw<FastMath>(dev.type, v, i, J); break;
    }
}

}  // namespace krt
