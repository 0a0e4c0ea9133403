// EightLanes: the fast forms of krt/math.hpp on eight lanes of AVX-512, each
// lane doing the one-sample operations in their order (krt/fastmath8.hpp), as
// FourLanes does on four (krt/math4.hpp), so that a law evaluated here gives
// FastMath's bits lane by lane and marks in `off` the lanes that fell off the
// fast path. Include only inside an AVX-512 target region (see krt/tube8.cpp).
#pragma once

#include <immintrin.h>

#include "krt/fastmath8.hpp"
#include "krt/math.hpp"

namespace krt {

struct EightLanes {
    using T = fm8::V;
    using Mask = fm8::V;
    using V = fm8::V;
    V off;  // set by the caller

    KRT_LAW static V c(double x) { return fm8::set(x); }
    KRT_LAW static V gt(V a, double b) { return fm8::gt(a, fm8::set(b)); }
    KRT_LAW static V lt(V a, double b) { return fm8::lt(a, fm8::set(b)); }
    KRT_LAW static V ge(V a, double b) { return fm8::lanes(_mm512_cmp_pd_mask(a, fm8::set(b), _CMP_GE_OQ)); }
    KRT_LAW static V notGe(V a, double b) { return fm8::notGe(a, fm8::set(b)); }
    KRT_LAW static V notLt(V a, double b) { return fm8::lanes(_mm512_cmp_pd_mask(a, fm8::set(b), _CMP_NLT_UQ)); }
    KRT_LAW static V notLe(V a, double b) { return fm8::lanes(_mm512_cmp_pd_mask(a, fm8::set(b), _CMP_NLE_UQ)); }
    KRT_LAW static V both(V a, V b) { return fm8::both(a, b); }
    KRT_LAW static V either(V a, V b) { return fm8::either(a, b); }
    KRT_LAW static V andNot(V a, V b) { return _mm512_andnot_pd(a, b); }
    KRT_LAW static V none(V a) { return fm8::none(a); }
    KRT_LAW static bool any(V a) { return fm8::any(a); }
    KRT_LAW static V pick(V m, V a, V b) { return fm8::pick(m, a, b); }
    KRT_LAW static V zeroUnless(V m, V a) { return fm8::zeroUnless(m, a); }
    KRT_LAW static V atLeast(V x, double lo) { return _mm512_max_pd(x, fm8::set(lo)); }
    KRT_LAW static V atMost(V x, double hi) { return _mm512_min_pd(x, fm8::set(hi)); }
    KRT_LAW static V sqrt(V x) { return _mm512_sqrt_pd(x); }
    KRT_LAW V exp(V x, V active) { return fm8::exp(x, active, off); }
    KRT_LAW V log(V x, V active) { return fm8::log(x, active, off); }
    KRT_LAW static V logSoftplus(V x) { return fm8::logSoftplus(x); }
};

using OctoMath = Fast<EightLanes>;

}  // namespace krt
