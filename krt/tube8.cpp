// Eight triodes or 6550 groups at once: krt/tube_lanes.hpp on AVX-512.
#include "krt/tube8.hpp"

// GCC 12's AVX-512 intrinsics pass an undefined operand where they merge no
// lanes, and its flow analysis calls that a use before set.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <immintrin.h>

#include <cmath>

#include "krt/fastmath.hpp"
#include "krt/simd8.hpp"
#include "krt/tube.hpp"

// As in krt/tube4.cpp: the laws and the math under them compiled here for
// AVX-512, so that they inline the eight-lane functions. Nothing in this
// file may call the one-sample math, whose copies here are AVX-512 code.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512dq"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512dq")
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

namespace krt::octo {

[[gnu::target("avx512f,avx512dq")]] int triodes(uint32_t type, const double* const* at, Lanes& q) {
    return lanes::triodes<simd::Avx512>(
        type, [=](int n) { return at[n]; }, q);
}

[[gnu::target("avx512f,avx512dq")]] int power(const double* const* at, const double* k, Lanes& q) {
    return lanes::power<simd::Avx512>([=](int n) { return at[n]; }, k, q);
}

}  // namespace krt::octo
