// LaneMath: the fast forms of krt/math.hpp on four lanes of AVX2, each lane
// doing the one-sample operations in their order (krt/fastmath4.hpp), so that
// a law evaluated here gives FastMath's bits lane by lane. Where the fast
// functions would leave their fast path a lane's result means nothing: such
// lanes gather in `off` and the caller evaluates them again one by one.
// Include only inside an AVX2 target region (see krt/tube4.cpp).
#pragma once

#include <immintrin.h>

#include "krt/fastmath4.hpp"
#include "krt/math.hpp"

namespace krt {

struct FourLanes {
    using T = fm4::V;
    using Mask = fm4::V;
    using V = fm4::V;
    V off;  // set by the caller

    KRT_LAW static V c(double x) { return fm4::set(x); }
    KRT_LAW static V gt(V a, double b) { return fm4::gt(a, fm4::set(b)); }
    KRT_LAW static V lt(V a, double b) { return fm4::lt(a, fm4::set(b)); }
    KRT_LAW static V ge(V a, double b) { return _mm256_cmp_pd(a, fm4::set(b), _CMP_GE_OQ); }
    KRT_LAW static V notGe(V a, double b) { return fm4::notGe(a, fm4::set(b)); }
    KRT_LAW static V notLt(V a, double b) { return _mm256_cmp_pd(a, fm4::set(b), _CMP_NLT_UQ); }
    KRT_LAW static V notLe(V a, double b) { return _mm256_cmp_pd(a, fm4::set(b), _CMP_NLE_UQ); }
    KRT_LAW static V both(V a, V b) { return fm4::both(a, b); }
    KRT_LAW static V either(V a, V b) { return fm4::either(a, b); }
    KRT_LAW static V andNot(V a, V b) { return _mm256_andnot_pd(a, b); }
    KRT_LAW static V none(V a) { return fm4::none(a); }
    KRT_LAW static bool any(V a) { return fm4::any(a); }
    KRT_LAW static V pick(V m, V a, V b) { return fm4::pick(m, a, b); }
    KRT_LAW static V zeroUnless(V m, V a) { return fm4::zeroUnless(m, a); }
    KRT_LAW static V atLeast(V x, double lo) { return _mm256_max_pd(x, fm4::set(lo)); }
    KRT_LAW static V atMost(V x, double hi) { return _mm256_min_pd(x, fm4::set(hi)); }
    KRT_LAW static V sqrt(V x) { return _mm256_sqrt_pd(x); }
    KRT_LAW V exp(V x, V active) { return fm4::exp(x, active, off); }
    KRT_LAW V log(V x, V active) { return fm4::log(x, active, off); }
    KRT_LAW static V logSoftplus(V x) { return fm4::logSoftplus(x); }
};

using LaneMath = Fast<FourLanes>;

}  // namespace krt
