// Four lanes of fastmath.hpp's exp, log and log-of-ramp on AVX2, for the
// device laws that evaluate four tubes at once. Each lane does the scalar
// function's operations in its order, with no fused multiply-add, so a lane
// gives the scalar function's bits wherever that one stays on its fast path.
// Where it would call the C library instead, a lane's result means nothing:
// the functions add such lanes to `off` and the caller evaluates them again
// with the scalar law. Every table read stays in bounds whatever the input.
// Include only from a file whose four-lane functions carry the avx2 target.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "krt/fastmath.hpp"

namespace krt::fm4 {

using V = __m256d;

// Functions inlined into four-lane code compiled for AVX2.
#define KRT_AVX2 [[gnu::target("avx2"), gnu::always_inline]] inline

KRT_AVX2 V set(double x) { return _mm256_set1_pd(x); }
KRT_AVX2 V add(V a, V b) { return _mm256_add_pd(a, b); }
KRT_AVX2 V sub(V a, V b) { return _mm256_sub_pd(a, b); }
KRT_AVX2 V mul(V a, V b) { return _mm256_mul_pd(a, b); }
KRT_AVX2 V div(V a, V b) { return _mm256_div_pd(a, b); }
KRT_AVX2 V neg(V a) { return _mm256_xor_pd(a, _mm256_set1_pd(-0.0)); }
// a where m is set, else b.
KRT_AVX2 V pick(V m, V a, V b) { return _mm256_blendv_pd(b, a, m); }
KRT_AVX2 V lt(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
KRT_AVX2 V le(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_LE_OQ); }
KRT_AVX2 V gt(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
// Not (a >= b): true for NaN, as the scalar `!(x >= b)` tests are.
KRT_AVX2 V notGe(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_NGE_UQ); }
KRT_AVX2 V both(V a, V b) { return _mm256_and_pd(a, b); }
KRT_AVX2 V either(V a, V b) { return _mm256_or_pd(a, b); }
KRT_AVX2 V zeroUnless(V m, V a) { return _mm256_and_pd(m, a); }
KRT_AVX2 V none(V m) { return _mm256_xor_pd(m, _mm256_castsi256_pd(_mm256_set1_epi64x(-1))); }
KRT_AVX2 bool any(V m) { return _mm256_movemask_pd(m) != 0; }

// The four 64-bit lanes of i as table indices.
struct Idx {
    alignas(32) long long at[4];
};
KRT_AVX2 Idx lanesOf(__m256i i) {
    Idx x;
    _mm256_store_si256(reinterpret_cast<__m256i*>(x.at), i);
    return x;
}

// The pairs p[n][0], p[n][1] of four lanes as two vectors of lanes.
KRT_AVX2 void pairs(const double* p0, const double* p1, const double* p2, const double* p3, V& first, V& second) {
    const __m128d a = _mm_loadu_pd(p0), b = _mm_loadu_pd(p1), c = _mm_loadu_pd(p2), d = _mm_loadu_pd(p3);
    first = _mm256_set_m128d(_mm_unpacklo_pd(c, d), _mm_unpacklo_pd(a, b));
    second = _mm256_set_m128d(_mm_unpackhi_pd(c, d), _mm_unpackhi_pd(a, b));
}

// Four consecutive entries of four rows as four vectors of lanes.
KRT_AVX2 void quads(const double* p0, const double* p1, const double* p2, const double* p3, V* col) {
    const V a = _mm256_loadu_pd(p0), b = _mm256_loadu_pd(p1), c = _mm256_loadu_pd(p2), d = _mm256_loadu_pd(p3);
    const V ab0 = _mm256_unpacklo_pd(a, b), ab1 = _mm256_unpackhi_pd(a, b);
    const V cd0 = _mm256_unpacklo_pd(c, d), cd1 = _mm256_unpackhi_pd(c, d);
    col[0] = _mm256_permute2f128_pd(ab0, cd0, 0x20);
    col[1] = _mm256_permute2f128_pd(ab1, cd1, 0x20);
    col[2] = _mm256_permute2f128_pd(ab0, cd0, 0x31);
    col[3] = _mm256_permute2f128_pd(ab1, cd1, 0x31);
}

// Lanes of `active` whose x lies outside [lo, hi] (or is NaN), added to off.
KRT_AVX2 void outside(V x, double lo, double hi, V active, V& off) {
    const V in = both(_mm256_cmp_pd(x, set(lo), _CMP_GE_OQ), _mm256_cmp_pd(x, set(hi), _CMP_LE_OQ));
    off = either(off, _mm256_andnot_pd(in, active));
}

// e^x for -708 <= x <= 709, and 0 below -746 as the scalar function gives.
KRT_AVX2 V exp(V x, V active, V& off) {
    using namespace fm::detail;
    const V zero = lt(x, set(-746.0));
    outside(x, -708, 709, _mm256_andnot_pd(zero, active), off);
    constexpr double N_LN2 = 0x1.71547652b82fep+7;
    constexpr double LN2N_HI = 0x1.62e42fefa0000p-8;
    constexpr double LN2N_LO = 0x1.cf79abc9e3b3ap-47;
    constexpr double SHIFT = 0x1.8p52;
    V kd = add(mul(x, set(N_LN2)), set(SHIFT));
    const __m256i ki = _mm256_castpd_si256(kd);
    kd = sub(kd, set(SHIFT));
    const V r = sub(sub(x, mul(kd, set(LN2N_HI))), mul(kd, set(LN2N_LO)));
    const __m256i j = _mm256_and_si256(ki, _mm256_set1_epi64x(127));
    const Idx n = lanesOf(j);
    const __m256i tab =
        _mm256_set_epi64x(static_cast<long long>(EXP_TAB[n.at[3]]), static_cast<long long>(EXP_TAB[n.at[2]]),
                          static_cast<long long>(EXP_TAB[n.at[1]]), static_cast<long long>(EXP_TAB[n.at[0]]));
    const V scale = _mm256_castsi256_pd(_mm256_add_epi64(tab, _mm256_slli_epi64(ki, 45)));
    const V r2 = mul(r, r);
    const V p = add(add(r, mul(r2, add(set(0.5), mul(r, set(1.0 / 6))))),
                    mul(mul(r2, r2), add(set(1.0 / 24), mul(r, set(1.0 / 120)))));
    return _mm256_andnot_pd(zero, add(scale, mul(scale, p)));
}

// Natural logarithm for 2^-1022 <= x < 2^1023.
KRT_AVX2 V log(V x, V active, V& off) {
    using namespace fm::detail;
    const V in = both(_mm256_cmp_pd(x, set(0x1p-1022), _CMP_GE_OQ), lt(x, set(0x1p1023)));
    off = either(off, _mm256_andnot_pd(in, active));
    constexpr double LN2_HI = 0x1.62e42fefa3800p-1;
    constexpr double LN2_LO = 0x1.ef35793c76730p-45;
    const __m256i ix = _mm256_castpd_si256(x);
    const __m256i tmp = _mm256_sub_epi64(ix, _mm256_set1_epi64x(0x3fe6000000000000));
    const __m256i i = _mm256_and_si256(_mm256_srli_epi64(tmp, 45), _mm256_set1_epi64x(127));
    // The exponent field of tmp as a signed 12-bit number, made a double
    // exactly through the bits of 2^52 + e.
    const __m256i e = _mm256_srli_epi64(tmp, 52);
    const V eD = sub(_mm256_castsi256_pd(_mm256_or_si256(e, _mm256_set1_epi64x(0x4330000000000000))), set(0x1p52));
    const V k = sub(eD, _mm256_and_pd(_mm256_cmp_pd(eD, set(2048), _CMP_GE_OQ), set(4096)));
    const V z = _mm256_castsi256_pd(_mm256_sub_epi64(
        ix, _mm256_and_si256(tmp, _mm256_set1_epi64x(static_cast<long long>(uint64_t{0xfff} << 52)))));
    const Idx n = lanesOf(i);
    const LogEntry &e0 = LOG_TAB[n.at[0]], &e1 = LOG_TAB[n.at[1]], &e2 = LOG_TAB[n.at[2]], &e3 = LOG_TAB[n.at[3]];
    V c, invc;
    pairs(&e0.c, &e1.c, &e2.c, &e3.c, c, invc);
    const V logc = _mm256_set_pd(e3.logc, e2.logc, e1.logc, e0.logc);
    const V r = mul(sub(z, c), invc);
    const V r2 = mul(r, r);
    const V p = mul(
        r2,
        add(add(set(-0.5), mul(r, set(1.0 / 3))),
            mul(r2, add(add(set(-0.25), mul(r, set(0.2))), mul(r2, add(set(-1.0 / 6), mul(r, set(1.0 / 7))))))));
    const V hi = add(mul(k, set(LN2_HI)), logc);
    const V y = add(hi, r);
    return add(y, add(add(sub(hi, y), r), add(mul(k, set(LN2_LO)), p)));
}

// log(log(1 + e^x)) for -12.5 <= x <= 35; other lanes are clamped into the
// table and give nothing meaningful.
KRT_AVX2 V logSoftplus(V xIn) {
    using namespace fm::detail;
    const V x = _mm256_min_pd(_mm256_max_pd(xIn, set(-12.5)), set(35.0));
    constexpr double SHIFT = 0x1.8p52;
    const V kd = add(mul(x, set(4.0)), set(SHIFT));
    const __m256i i = _mm256_sub_epi64(_mm256_castpd_si256(kd), _mm256_set1_epi64x(0x4338000000000000 + LSP_LO));
    const V t = sub(x, mul(sub(kd, set(SHIFT)), set(0.25)));
    const Idx n = lanesOf(i);
    const double *r0 = LSP_TAB[n.at[0]], *r1 = LSP_TAB[n.at[1]], *r2 = LSP_TAB[n.at[2]], *r3 = LSP_TAB[n.at[3]];
    V c[10];
    quads(r0, r1, r2, r3, c);
    quads(r0 + 4, r1 + 4, r2 + 4, r3 + 4, c + 4);
    pairs(r0 + 8, r1 + 8, r2 + 8, r3 + 8, c[8], c[9]);
    const V t2 = mul(t, t);
    const V t4 = mul(t2, t2);
    const V lo = add(add(c[0], mul(c[1], t)), mul(t2, add(c[2], mul(c[3], t))));
    const V mid = add(add(c[4], mul(c[5], t)), mul(t2, add(c[6], mul(c[7], t))));
    const V hi = add(c[8], mul(c[9], t));
    return add(lo, mul(t4, add(mid, mul(t4, hi))));
}

}  // namespace krt::fm4
