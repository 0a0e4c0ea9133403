// Four triodes or 6550 groups at once: krt/tube_lanes.hpp on AVX2.
#include "krt/tube4.hpp"

#include <immintrin.h>

#include <cmath>

#include "krt/fastmath.hpp"
#include "krt/simd4.hpp"
#include "krt/tube.hpp"

// The laws and the math under them, compiled here for AVX2 so that they
// inline the four-lane functions: their headers must come in first here,
// and everything they build on before. Nothing in this file may call the
// one-sample math, whose copies here are AVX2 code.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
#include "krt/dev/power.hpp"
#include "krt/dev/triode.hpp"
#include "krt/fastmath_lanes.hpp"
#include "krt/math.hpp"
#include "krt/math_lanes.hpp"
#include "krt/tube_lanes.hpp"
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace krt::quad {

[[gnu::target("avx2")]] int triodes(uint32_t type, const double* v, const int* port, Lanes& q) {
    return lanes::triodes<simd::Avx2>(
        type, [=](int n) { return v + port[n]; }, q);
}

[[gnu::target("avx2")]] int power(const double* v, const int* port, const double* k, Lanes& q) {
    return lanes::power<simd::Avx2>([=](int n) { return v + port[n]; }, k, q);
}

}  // namespace krt::quad
