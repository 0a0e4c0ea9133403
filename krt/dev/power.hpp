// The output group (DEV_6550): three 6550 in parallel, scaled by the tube
// count k, with their law written once over a math of krt/math.hpp as the
// triodes' are (krt/dev/triode.hpp), and its plate limiter. Ports (g1,k),
// (g2,k), (a,k).
#pragma once

#include "krt/dev/triode.hpp"
#include "krt/math.hpp"

namespace krt {

// Space current from grid and screen, divided between screen and plate by
// the plate voltage.
template <class M, class T>
KRT_LAW void group6550(M& m, const T* v, T k, T* i, T* J) {
    const T vgk = v[0], vg2k = v[1], t = v[2];
    gridCurrent(m, vgk, 0.92, i[0], J[0]);
    for (int n = 1; n < 3; ++n) i[n] = m.c(0.0);
    for (int n = 1; n < 9; ++n) J[n] = m.c(0.0);

    // Below 1 V the screen is held at 1 V, so its slope is frozen at 0.
    const auto screen = m.gt(vg2k, 1.0);
    const T d = m.pick(screen, vg2k, m.c(1.0));
    const T f = m.sqrt(d * d + 3205.1);
    const T g = 299.9999313 * (0.12974695690507684 + vgk / f);
    const auto on = m.ge(g, -40.0);
    if (m.any(on)) {
        const Ramp<T> r = m.ramp(g, on);
        // As for the 12AU7: log(e1) in two parts on the fast forms.
        const T e1 = (d / 299.9999313) * r.sp;
        const T s = m.exp(1.606514837 * m.logProduct(d / 299.9999313, r, e1, on), on);
        const T dm = 1.606514837 * s / e1;
        const T dmGk = m.slope(dm, r.sig, d, f);
        const T dmG2k = m.zeroUnless(screen, dm * (r.sp / 299.9999313 - vgk * r.sig * d * d / (f * f * f)));

        // With no plate voltage the whole space current goes to the screen.
        T w2 = m.c(0.0009594988865696032), wp = m.c(0.0), dw2 = wp, dwp = wp;
        const auto plate = m.gt(t, 0.0);
        const auto fed = m.both(plate, on);
        if (m.any(fed)) {
            const T A = 0.069 * t;
            const T sA = m.sqrt(A);
            const T B = m.exp(-A * sA, fed);
            const T dB = -0.1035 * sA * B;
            w2 = m.pick(plate, (1.0 + 8.1 * B) / 9484.117311, w2);
            dw2 = m.zeroUnless(plate, 8.1 * dB / 9484.117311);
            wp = m.zeroUnless(plate, (1.0 - B) * 0.0011150572434476236 + t * 0.0004977818974 / 819.3385653);
            dwp = m.zeroUnless(plate, -0.0011150572434476236 * dB + 6.075411539034998e-7);
        }
        i[1] = m.zeroUnless(on, s * w2);
        i[2] = m.zeroUnless(on, s * wp);
        J[3] = m.zeroUnless(on, w2 * dmGk);
        J[4] = m.zeroUnless(on, w2 * dmG2k);
        J[5] = m.zeroUnless(on, s * dw2);
        J[6] = m.zeroUnless(on, wp * dmGk);
        J[7] = m.zeroUnless(on, wp * dmG2k);
        J[8] = m.zeroUnless(on, s * dwp);
    }
    for (int n = 0; n < 3; ++n) i[n] = i[n] * k;
    for (int n = 0; n < 9; ++n) J[n] = J[n] * k;
}

// Where a Newton step or a prediction that takes a plate down from above
// stops, in volts. Below the knee the plate current falls steeply to none at
// 0 V; clipped hard, the output transformer's primary swings the plates by
// kilovolts a sample, and a step from the flat pentode region, where the
// plate hardly draws more current as its voltage rises, lands far below 0 V,
// where the plate has no slope at all, and the next shoots back up as far.
// Stopped in the knee, the next step starts from the knee's own slope. With
// the plates limited so, the power stage needs no step limit of its own.
inline constexpr double PLATE_STOP = 6.0;

inline void plateLimit(const double* vOld, double* vNew) {
    if (vOld[2] > PLATE_STOP && vNew[2] < PLATE_STOP) vNew[2] = PLATE_STOP;
}

}  // namespace krt
