// The device pass on the lanes of a width type W: W::N triodes or 6550
// groups at once, the laws of krt/dev/ over LaneMath<W>. Include only inside
// a target region of the one width its file instantiates, after the laws
// (see krt/tube4.cpp); the entry points there carry the same target.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "krt/dev/power.hpp"
#include "krt/dev/triode.hpp"
#include "krt/math_lanes.hpp"
#include "krt/tube.hpp"

namespace krt::lanes {

// The np port voltages of each lane's device, from at(n)[0] on, read lane
// by lane (one wide load of narrow stores would wait for them). The scalar
// laws carry a NaN or an infinity through to their results; such lanes are
// marked off and go back to them rather than be followed through each switch.
template <class W, class At, class V = typename W::V>
KRT_LAW V ports(int np, At at, V* in) {
    V off = W::zero();
    for (int n = 0; n < np; ++n) {
        in[n] = W::build([&](int q) { return at(q)[n]; });
        off = W::either(
            off, W::template cmp<_CMP_NLE_UQ>(W::andNot(W::set(-0.0), in[n]), W::set(0x1.fffffffffffffp1023)));
    }
    return off;
}

// DEV_12AX7 or DEV_12AU7 triodes, lane n's ports from at(n): currents
// q.i[r][n], Jacobians q.J[r 2 + c][n]; returns the mask of lanes to
// evaluate again with the scalar law.
template <class W, class At, class Q>
KRT_LAW int triodes(uint32_t type, At at, Q& q) {
    using V = typename W::V;
    LaneMath<W> m;
    V in[2], i[2], J[4];
    m.off = ports<W>(2, at, in);
    if (type == DEV_12AU7)
        triode12AU7(m, in, i, J);
    else
        triode12AX7(m, in, i, J);
    for (int n = 0; n < 2; ++n) W::store(q.i[n], i[n]);
    for (int n = 0; n < 4; ++n) W::store(q.J[n], J[n]);
    return W::bits(m.off);
}

// DEV_6550 groups of k[n] tubes, in the same way with three ports.
template <class W, class At, class Q>
KRT_LAW int power(At at, const double* k, Q& q) {
    using V = typename W::V;
    LaneMath<W> m;
    V in[3], i[3], J[9];
    m.off = ports<W>(3, at, in);
    group6550(m, in, W::load(k), i, J);
    for (int n = 0; n < 3; ++n) W::store(q.i[n], i[n]);
    for (int n = 0; n < 9; ++n) W::store(q.J[n], J[n]);
    return W::bits(m.off);
}

}  // namespace krt::lanes
