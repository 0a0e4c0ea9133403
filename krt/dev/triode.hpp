// The triode kinds (DEV_12AX7, DEV_12AU7) and the control-grid current the
// 6550 shares: their constants and laws, written once over a math of
// krt/math.hpp (one sample on the fast functions, four lanes of them, or the
// C library's yardstick). Ports (g,k), (p,k); currents i and the row-major
// Jacobian J. The tubes need no limiter: their currents grow as powers of
// the drive, along which Newton's tangents stay meaningful.
#pragma once

#include "krt/math.hpp"

namespace krt {

// Logs of the grid law's and the 12AX7 plate law's scales.
inline constexpr double LN_9901 = 0x1.257516b20437fp+1;    // log(9.901)
inline constexpr double LN_202928 = 0x1.6a552bae647d6p-1;  // log(2.02928)

// Control-grid current; a weights the law per tube type.
template <class M, class T>
KRT_LAW void gridCurrent(M& m, T vgk, double a, T& ig, T& dig) {
    const T x = 9.901 * vgk;
    const auto on = m.notLt(x, -30.0);
    ig = dig = m.c(0.0);
    if (!m.any(on)) return;
    const Ramp<T> r = m.ramp(x, on);
    const T u = r.sp / 9.901;
    // One power serves both: u^1.314 = u * u^0.314.
    const T q = m.rampPow(r, u, LN_9901, 1.314 - 1, on);
    ig = m.zeroUnless(on, a * 0.0006177 * (u * q));
    dig = m.zeroUnless(on, a * 0.0008116578 * q * r.sig);
}

// mu-100 law with a soft knee (1 - e^-Vpk) at low plate voltage.
template <class M, class T>
KRT_LAW void triode12AX7(M& m, const T* v, T* i, T* J) {
    const T vgk = v[0], vpk = v[1];
    gridCurrent(m, vgk, 1.0, i[0], J[0]);
    i[1] = J[1] = J[2] = J[3] = m.c(0.0);
    const T x = 2.02928 * (vgk + vpk / 100.0);
    const auto on = m.both(m.notLe(vpk, 0.0), m.notLt(x, -40.0));
    if (!m.any(on)) return;
    const Ramp<T> r = m.ramp(x, on);
    const T u = r.sp / 2.02928;
    const T p = m.exp(0.26 * m.rampLog(r, u, LN_202928), on);
    // Past 64 V the knee term changes no bit: e^-Vpk < 2^-54 leaves F = 1
    // exactly, and in J[3] the E term is below 1e-19 of the first (u / sig
    // <= x + 1 < 1e9), far under half an ulp; so exp is skipped there.
    const auto skipE = m.both(m.gt(vpk, 64.0), m.lt(x, 1e9));
    const auto useE = m.andNot(skipE, on);
    const T E = m.any(useE) ? m.zeroUnless(m.none(skipE), m.exp(-vpk, useE)) : m.c(0.0);
    const T F = 1.0 - E;
    const T dg = 0.00254401434 * p * r.sig;
    const T up = 0.002019059 * u * p;
    i[1] = m.zeroUnless(on, up * F);
    J[2] = m.zeroUnless(on, dg * F);
    J[3] = m.zeroUnless(on, (dg / 100.0) * F + up * E);
}

template <class M, class T>
KRT_LAW void triode12AU7(M& m, const T* v, T* i, T* J) {
    const T vgk = v[0], vpk = v[1];
    gridCurrent(m, vgk, 0.53, i[0], J[0]);
    i[1] = J[1] = J[2] = J[3] = m.c(0.0);
    const T f = m.sqrt(vpk * vpk + 992.0);
    const T g = 85.3 * (0.048239266763145196 + vgk / f);
    const auto up = m.both(m.notLe(vpk, 0.0), m.notLt(g, -40.0));
    if (!m.any(up)) return;
    const Ramp<T> r = m.ramp(g, up);
    const T e1 = (vpk / 85.3) * r.sp;
    const auto on = m.both(up, m.notLe(e1, 0.0));
    if (!m.any(on)) return;
    const T ip = m.scaleDown(m.exp(1.35 * m.logProduct(m.pick(on, vpk / 85.3, m.c(1.0)), r, e1, on), on), 751.3);
    const T dm = 1.35 * ip / m.pick(on, e1, m.c(1.0));
    i[1] = m.zeroUnless(on, ip);
    J[2] = m.zeroUnless(on, m.slope(dm, vpk, r.sig, f));
    J[3] = m.zeroUnless(on, (r.sp / 85.3 - r.sig * vgk * vpk * vpk / (f * f * f)) * dm);
}

}  // namespace krt
