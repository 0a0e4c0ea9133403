// Eight lanes of fastmath.hpp's exp, log and log-of-ramp on AVX-512, for the
// device laws of a stereo pair, whose two channels fill eight lanes where one
// fills four: krt/fastmath4.hpp's functions with each operation eight lanes
// wide, in the same order, so a lane gives the scalar function's bits
// wherever that one stays on its fast path (and `off` marks the others).
// Masks are vectors of all-ones lanes, as on four lanes. Include only from a
// file whose eight-lane functions carry the avx512f and avx512dq targets.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "krt/fastmath.hpp"

namespace krt::fm8 {

using V = __m512d;

// Functions inlined into eight-lane code compiled for AVX-512.
#define KRT_AVX512 [[gnu::target("avx512f,avx512dq"), gnu::always_inline]] inline

KRT_AVX512 V set(double x) { return _mm512_set1_pd(x); }
KRT_AVX512 V add(V a, V b) { return _mm512_add_pd(a, b); }
KRT_AVX512 V sub(V a, V b) { return _mm512_sub_pd(a, b); }
KRT_AVX512 V mul(V a, V b) { return _mm512_mul_pd(a, b); }
KRT_AVX512 V div(V a, V b) { return _mm512_div_pd(a, b); }
KRT_AVX512 V neg(V a) { return _mm512_xor_pd(a, _mm512_set1_pd(-0.0)); }
// The lanes of k as a vector mask, and back.
KRT_AVX512 V lanes(__mmask8 k) { return _mm512_castsi512_pd(_mm512_movm_epi64(k)); }
KRT_AVX512 __mmask8 bits(V m) { return _mm512_movepi64_mask(_mm512_castpd_si512(m)); }
// a where m is set, else b.
KRT_AVX512 V pick(V m, V a, V b) { return _mm512_mask_blend_pd(bits(m), b, a); }
KRT_AVX512 V lt(V a, V b) { return lanes(_mm512_cmp_pd_mask(a, b, _CMP_LT_OQ)); }
KRT_AVX512 V le(V a, V b) { return lanes(_mm512_cmp_pd_mask(a, b, _CMP_LE_OQ)); }
KRT_AVX512 V gt(V a, V b) { return lanes(_mm512_cmp_pd_mask(a, b, _CMP_GT_OQ)); }
// Not (a >= b): true for NaN, as the scalar `!(x >= b)` tests are.
KRT_AVX512 V notGe(V a, V b) { return lanes(_mm512_cmp_pd_mask(a, b, _CMP_NGE_UQ)); }
KRT_AVX512 V both(V a, V b) { return _mm512_and_pd(a, b); }
KRT_AVX512 V either(V a, V b) { return _mm512_or_pd(a, b); }
KRT_AVX512 V zeroUnless(V m, V a) { return _mm512_and_pd(m, a); }
KRT_AVX512 V none(V m) { return _mm512_xor_pd(m, _mm512_castsi512_pd(_mm512_set1_epi64(-1))); }
KRT_AVX512 bool any(V m) { return bits(m) != 0; }

// The eight 64-bit lanes of i as table indices.
struct Idx {
    alignas(64) long long at[8];
};
KRT_AVX512 Idx lanesOf(__m512i i) {
    Idx x;
    _mm512_store_si512(x.at, i);
    return x;
}

// Lanes 0-3 from lo and 4-7 from hi.
KRT_AVX512 V join(__m256d lo, __m256d hi) { return _mm512_insertf64x4(_mm512_castpd256_pd512(lo), hi, 1); }

// The pairs p[n][0], p[n][1] of eight lanes as two vectors of lanes: a
// load of each pair and shuffles, as on four lanes.
KRT_AVX512 void pairs(const double* const* p, V& first, V& second) {
    __m256d f[2], s[2];
    for (int h = 0; h < 2; ++h) {
        const double* const* q = p + 4 * h;
        const __m128d a = _mm_loadu_pd(q[0]), b = _mm_loadu_pd(q[1]), c = _mm_loadu_pd(q[2]),
                      d = _mm_loadu_pd(q[3]);
        f[h] = _mm256_set_m128d(_mm_unpacklo_pd(c, d), _mm_unpacklo_pd(a, b));
        s[h] = _mm256_set_m128d(_mm_unpackhi_pd(c, d), _mm_unpackhi_pd(a, b));
    }
    first = join(f[0], f[1]);
    second = join(s[0], s[1]);
}

// Four consecutive entries (from at) of eight rows as four vectors of lanes:
// each half transposed from four loads, as on four lanes.
KRT_AVX512 void quads(const double* const* p, int at, V* col) {
    __m256d h4[2][4];
    for (int h = 0; h < 2; ++h) {
        const double* const* q = p + 4 * h;
        const __m256d a = _mm256_loadu_pd(q[0] + at), b = _mm256_loadu_pd(q[1] + at);
        const __m256d c = _mm256_loadu_pd(q[2] + at), d = _mm256_loadu_pd(q[3] + at);
        const __m256d ab0 = _mm256_unpacklo_pd(a, b), ab1 = _mm256_unpackhi_pd(a, b);
        const __m256d cd0 = _mm256_unpacklo_pd(c, d), cd1 = _mm256_unpackhi_pd(c, d);
        h4[h][0] = _mm256_permute2f128_pd(ab0, cd0, 0x20);
        h4[h][1] = _mm256_permute2f128_pd(ab1, cd1, 0x20);
        h4[h][2] = _mm256_permute2f128_pd(ab0, cd0, 0x31);
        h4[h][3] = _mm256_permute2f128_pd(ab1, cd1, 0x31);
    }
    for (int k = 0; k < 4; ++k) col[k] = join(h4[0][k], h4[1][k]);
}

// Lanes of `active` whose x lies outside [lo, hi] (or is NaN), added to off.
KRT_AVX512 void outside(V x, double lo, double hi, V active, V& off) {
    const __mmask8 in = _mm512_cmp_pd_mask(x, set(lo), _CMP_GE_OQ) & _mm512_cmp_pd_mask(x, set(hi), _CMP_LE_OQ);
    off = either(off, _mm512_andnot_pd(lanes(in), active));
}

// e^x for -708 <= x <= 709, and 0 below -746 as the scalar function gives.
KRT_AVX512 V exp(V x, V active, V& off) {
    using namespace fm::detail;
    const V zero = lt(x, set(-746.0));
    outside(x, -708, 709, _mm512_andnot_pd(zero, active), off);
    constexpr double N_LN2 = 0x1.71547652b82fep+7;
    constexpr double LN2N_HI = 0x1.62e42fefa0000p-8;
    constexpr double LN2N_LO = 0x1.cf79abc9e3b3ap-47;
    constexpr double SHIFT = 0x1.8p52;
    V kd = add(mul(x, set(N_LN2)), set(SHIFT));
    const __m512i ki = _mm512_castpd_si512(kd);
    kd = sub(kd, set(SHIFT));
    const V r = sub(sub(x, mul(kd, set(LN2N_HI))), mul(kd, set(LN2N_LO)));
    const __m512i j = _mm512_and_si512(ki, _mm512_set1_epi64(127));
    const Idx n = lanesOf(j);
    // Built in registers: a wide load of eight narrow stores would wait for them.
    auto at = [&](int k) { return static_cast<long long>(EXP_TAB[n.at[k]]); };
    const __m512i tab = _mm512_set_epi64(at(7), at(6), at(5), at(4), at(3), at(2), at(1), at(0));
    const V scale = _mm512_castsi512_pd(_mm512_add_epi64(tab, _mm512_slli_epi64(ki, 45)));
    const V r2 = mul(r, r);
    const V p = add(add(r, mul(r2, add(set(0.5), mul(r, set(1.0 / 6))))),
                    mul(mul(r2, r2), add(set(1.0 / 24), mul(r, set(1.0 / 120)))));
    return _mm512_andnot_pd(zero, add(scale, mul(scale, p)));
}

// Natural logarithm for 2^-1022 <= x < 2^1023.
KRT_AVX512 V log(V x, V active, V& off) {
    using namespace fm::detail;
    const V in = both(lanes(_mm512_cmp_pd_mask(x, set(0x1p-1022), _CMP_GE_OQ)), lt(x, set(0x1p1023)));
    off = either(off, _mm512_andnot_pd(in, active));
    constexpr double LN2_HI = 0x1.62e42fefa3800p-1;
    constexpr double LN2_LO = 0x1.ef35793c76730p-45;
    const __m512i ix = _mm512_castpd_si512(x);
    const __m512i tmp = _mm512_sub_epi64(ix, _mm512_set1_epi64(0x3fe6000000000000));
    const __m512i i = _mm512_and_si512(_mm512_srli_epi64(tmp, 45), _mm512_set1_epi64(127));
    // The exponent field of tmp as a signed 12-bit number, made a double
    // exactly through the bits of 2^52 + e.
    const __m512i e = _mm512_srli_epi64(tmp, 52);
    const V eD = sub(_mm512_castsi512_pd(_mm512_or_si512(e, _mm512_set1_epi64(0x4330000000000000))), set(0x1p52));
    const V k = sub(eD, _mm512_and_pd(lanes(_mm512_cmp_pd_mask(eD, set(2048), _CMP_GE_OQ)), set(4096)));
    const V z = _mm512_castsi512_pd(_mm512_sub_epi64(
        ix, _mm512_and_si512(tmp, _mm512_set1_epi64(static_cast<long long>(uint64_t{0xfff} << 52)))));
    const Idx n = lanesOf(i);
    const LogEntry* e8[8];
    const double* c2[8];
    for (int q = 0; q < 8; ++q) {
        e8[q] = &LOG_TAB[n.at[q]];
        c2[q] = &e8[q]->c;
    }
    V c, invc;
    pairs(c2, c, invc);
    const V logc = _mm512_set_pd(e8[7]->logc, e8[6]->logc, e8[5]->logc, e8[4]->logc, e8[3]->logc, e8[2]->logc,
                                 e8[1]->logc, e8[0]->logc);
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
KRT_AVX512 V logSoftplus(V xIn) {
    using namespace fm::detail;
    const V x = _mm512_min_pd(_mm512_max_pd(xIn, set(-12.5)), set(35.0));
    constexpr double SHIFT = 0x1.8p52;
    const V kd = add(mul(x, set(4.0)), set(SHIFT));
    const __m512i i = _mm512_sub_epi64(_mm512_castpd_si512(kd), _mm512_set1_epi64(0x4338000000000000 + LSP_LO));
    const V t = sub(x, mul(sub(kd, set(SHIFT)), set(0.25)));
    const Idx n = lanesOf(i);
    const double* rows[8];
    for (int q = 0; q < 8; ++q) rows[q] = LSP_TAB[n.at[q]];
    V c[10];
    quads(rows, 0, c);
    quads(rows, 4, c + 4);
    const double* tail[8];
    for (int q = 0; q < 8; ++q) tail[q] = rows[q] + 8;
    pairs(tail, c[8], c[9]);
    const V t2 = mul(t, t);
    const V t4 = mul(t2, t2);
    const V lo = add(add(c[0], mul(c[1], t)), mul(t2, add(c[2], mul(c[3], t))));
    const V mid = add(add(c[4], mul(c[5], t)), mul(t2, add(c[6], mul(c[7], t))));
    const V hi = add(c[8], mul(c[9], t));
    return add(lo, mul(t4, add(mid, mul(t4, hi))));
}

}  // namespace krt::fm8
