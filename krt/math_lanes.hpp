// The fast forms of krt/math.hpp on the lanes of a width type W
// (krt/simd4.hpp, krt/simd8.hpp), each lane doing the one-sample operations
// in their order (krt/fastmath_lanes.hpp), so that a law evaluated here gives
// FastMath's bits lane by lane. Where the fast functions would leave their
// fast path a lane's result means nothing: such lanes gather in `off` and the
// caller evaluates them again one by one. Include only inside a target region
// of the one width its file instantiates (see krt/tube4.cpp).
#pragma once

#include <immintrin.h>

#include "krt/fastmath_lanes.hpp"
#include "krt/math.hpp"

namespace krt {

template <class W>
struct WideLanes {
    using T = typename W::V;
    using Mask = typename W::V;
    using V = typename W::V;
    V off;  // set by the caller

    KRT_LAW static V c(double x) { return W::set(x); }
    KRT_LAW static V gt(V a, double b) { return W::template cmp<_CMP_GT_OQ>(a, W::set(b)); }
    KRT_LAW static V lt(V a, double b) { return W::template cmp<_CMP_LT_OQ>(a, W::set(b)); }
    KRT_LAW static V ge(V a, double b) { return W::template cmp<_CMP_GE_OQ>(a, W::set(b)); }
    // Not (a >= b): true for NaN, as the scalar `!(x >= b)` tests are.
    KRT_LAW static V notGe(V a, double b) { return W::template cmp<_CMP_NGE_UQ>(a, W::set(b)); }
    KRT_LAW static V notLt(V a, double b) { return W::template cmp<_CMP_NLT_UQ>(a, W::set(b)); }
    KRT_LAW static V notLe(V a, double b) { return W::template cmp<_CMP_NLE_UQ>(a, W::set(b)); }
    KRT_LAW static V both(V a, V b) { return W::both(a, b); }
    KRT_LAW static V either(V a, V b) { return W::either(a, b); }
    KRT_LAW static V andNot(V a, V b) { return W::andNot(a, b); }
    KRT_LAW static V none(V a) { return W::bitXor(a, W::allOnes()); }
    KRT_LAW static bool any(V a) { return W::bits(a) != 0; }
    KRT_LAW static V pick(V m, V a, V b) { return W::pick(m, a, b); }
    KRT_LAW static V zeroUnless(V m, V a) { return W::both(m, a); }
    KRT_LAW static V atLeast(V x, double lo) { return W::max(x, W::set(lo)); }
    KRT_LAW static V atMost(V x, double hi) { return W::min(x, W::set(hi)); }
    KRT_LAW static V sqrt(V x) { return W::sqrt(x); }
    KRT_LAW V exp(V x, V active) { return fml::exp<W>(x, active, off); }
    KRT_LAW V log(V x, V active) { return fml::log<W>(x, active, off); }
    KRT_LAW static V logSoftplus(V x) { return fml::logSoftplus<W>(x); }
};

// The device laws' math on the lanes of W.
template <class W>
using LaneMath = Fast<WideLanes<W>>;

}  // namespace krt
