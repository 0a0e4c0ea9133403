// Eight triodes or 6550 groups at once: the laws of krt/dev/ over OctoMath.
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
#include "krt/fastmath8.hpp"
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
#include "krt/math.hpp"
#include "krt/math8.hpp"
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace krt::octo {

namespace {

using namespace fm8;

// The np port voltages of each lane's device; lanes whose voltages are not
// finite are marked off, as on four lanes.
KRT_AVX512 V ports(int np, const double* const* at, V* in) {
    V off = _mm512_setzero_pd();
    for (int n = 0; n < np; ++n) {
        in[n] = _mm512_set_pd(at[7][n], at[6][n], at[5][n], at[4][n], at[3][n], at[2][n], at[1][n], at[0][n]);
        off = either(off, lanes(_mm512_cmp_pd_mask(_mm512_andnot_pd(set(-0.0), in[n]), set(0x1.fffffffffffffp1023),
                                                   _CMP_NLE_UQ)));
    }
    return off;
}

}  // namespace

[[gnu::target("avx512f,avx512dq")]] int triodes(uint32_t type, const double* const* at, Lanes& q) {
    OctoMath m;
    V in[2], i[2], J[4];
    m.off = ports(2, at, in);
    if (type == DEV_12AU7)
        triode12AU7(m, in, i, J);
    else
        triode12AX7(m, in, i, J);
    for (int n = 0; n < 2; ++n) _mm512_storeu_pd(q.i[n], i[n]);
    for (int n = 0; n < 4; ++n) _mm512_storeu_pd(q.J[n], J[n]);
    return bits(m.off);
}

[[gnu::target("avx512f,avx512dq")]] int power(const double* const* at, const double* k, Lanes& q) {
    OctoMath m;
    V in[3], i[3], J[9];
    m.off = ports(3, at, in);
    group6550(m, in, _mm512_loadu_pd(k), i, J);
    for (int n = 0; n < 3; ++n) _mm512_storeu_pd(q.i[n], i[n]);
    for (int n = 0; n < 9; ++n) _mm512_storeu_pd(q.J[n], J[n]);
    return bits(m.off);
}

}  // namespace krt::octo
