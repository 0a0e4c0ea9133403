// Four triodes or 6550 groups at once: the laws of krt/dev/ over LaneMath.
#include "krt/tube4.hpp"

#include <immintrin.h>

#include <cmath>

#include "krt/fastmath.hpp"
#include "krt/fastmath4.hpp"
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
#include "krt/math.hpp"
#include "krt/math4.hpp"
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace krt::quad {

namespace {

using namespace fm4;

// The np port voltages of each lane's device, read lane by lane (one wide
// load of four narrow stores would wait for them). The scalar laws carry a
// NaN or an infinity through to their results; such lanes are marked off and
// go back to them rather than be followed through each switch.
KRT_AVX2 V ports(int np, const double* v, const int* port, V* in) {
    const double *v0 = v + port[0], *v1 = v + port[1], *v2 = v + port[2], *v3 = v + port[3];
    V off = _mm256_setzero_pd();
    for (int n = 0; n < np; ++n) {
        in[n] = _mm256_set_pd(v3[n], v2[n], v1[n], v0[n]);
        off = either(off,
                     _mm256_cmp_pd(_mm256_andnot_pd(set(-0.0), in[n]), set(0x1.fffffffffffffp1023), _CMP_NLE_UQ));
    }
    return off;
}

}  // namespace

[[gnu::target("avx2")]] int triodes(uint32_t type, const double* v, const int* port, Lanes& q) {
    LaneMath m;
    V in[2], i[2], J[4];
    m.off = ports(2, v, port, in);
    if (type == DEV_12AU7)
        triode12AU7(m, in, i, J);
    else
        triode12AX7(m, in, i, J);
    for (int n = 0; n < 2; ++n) _mm256_storeu_pd(q.i[n], i[n]);
    for (int n = 0; n < 4; ++n) _mm256_storeu_pd(q.J[n], J[n]);
    return _mm256_movemask_pd(m.off);
}

[[gnu::target("avx2")]] int power(const double* v, const int* port, const double* k, Lanes& q) {
    LaneMath m;
    V in[3], i[3], J[9];
    m.off = ports(3, v, port, in);
    group6550(m, in, _mm256_loadu_pd(k), i, J);
    for (int n = 0; n < 3; ++n) _mm256_storeu_pd(q.i[n], i[n]);
    for (int n = 0; n < 9; ++n) _mm256_storeu_pd(q.J[n], J[n]);
    return _mm256_movemask_pd(m.off);
}

}  // namespace krt::quad
