// Eight lanes of doubles on AVX-512: the primitive operations of
// krt/simd4.hpp eight lanes wide, for the device laws of a stereo pair, whose
// two channels fill eight lanes where one fills four. Masks are vectors of
// all-ones lanes, as on four lanes; compares go through the mask registers.
// Include only from a file whose eight-lane functions carry the avx512f and
// avx512dq targets (see krt/tube8.cpp).
#pragma once

#include <immintrin.h>

#include "krt/simd4.hpp"

// Functions inlined into eight-lane code compiled for AVX-512.
#define KRT_AVX512 [[gnu::target("avx512f,avx512dq"), gnu::always_inline]] inline

namespace krt::simd {

struct Avx512 {
    static constexpr int N = 8;
    using V = __m512d;
    using I = __m512i;

    // The 64-bit lanes of an integer vector as table indices.
    struct Idx {
        alignas(64) long long at[N];
    };

    // The lanes of k as a vector mask.
    KRT_AVX512 static V lanes(__mmask8 k) { return _mm512_castsi512_pd(_mm512_movm_epi64(k)); }

    KRT_AVX512 static V set(double x) { return _mm512_set1_pd(x); }
    KRT_AVX512 static V zero() { return _mm512_setzero_pd(); }
    KRT_AVX512 static V load(const double* p) { return _mm512_loadu_pd(p); }
    KRT_AVX512 static void store(double* p, V a) { _mm512_storeu_pd(p, a); }
    KRT_AVX512 static V add(V a, V b) { return _mm512_add_pd(a, b); }
    KRT_AVX512 static V sub(V a, V b) { return _mm512_sub_pd(a, b); }
    KRT_AVX512 static V mul(V a, V b) { return _mm512_mul_pd(a, b); }
    KRT_AVX512 static V min(V a, V b) { return _mm512_min_pd(a, b); }
    KRT_AVX512 static V max(V a, V b) { return _mm512_max_pd(a, b); }
    KRT_AVX512 static V sqrt(V a) { return _mm512_sqrt_pd(a); }
    KRT_AVX512 static V bitXor(V a, V b) { return _mm512_xor_pd(a, b); }

    // Compare with predicate P (_CMP_*) to a mask.
    template <int P>
    KRT_AVX512 static V cmp(V a, V b) {
        return lanes(_mm512_cmp_pd_mask(a, b, P));
    }
    // Lanes with lo <= x <= hi (not NaN): both compares in mask registers.
    KRT_AVX512 static V within(V x, V lo, V hi) {
        return lanes(_mm512_cmp_pd_mask(x, lo, _CMP_GE_OQ) & _mm512_cmp_pd_mask(x, hi, _CMP_LE_OQ));
    }
    KRT_AVX512 static V both(V a, V b) { return _mm512_and_pd(a, b); }
    KRT_AVX512 static V either(V a, V b) { return _mm512_or_pd(a, b); }
    // b where a is clear.
    KRT_AVX512 static V andNot(V a, V b) { return _mm512_andnot_pd(a, b); }
    KRT_AVX512 static V allOnes() { return _mm512_castsi512_pd(_mm512_set1_epi64(-1)); }
    // Bit n for lane n of mask m.
    KRT_AVX512 static __mmask8 bits(V m) { return _mm512_movepi64_mask(_mm512_castpd_si512(m)); }
    // a where m is set, else b.
    KRT_AVX512 static V pick(V m, V a, V b) { return _mm512_mask_blend_pd(bits(m), b, a); }

    KRT_AVX512 static I bitsOf(V a) { return _mm512_castpd_si512(a); }
    KRT_AVX512 static V fromBits(I a) { return _mm512_castsi512_pd(a); }
    KRT_AVX512 static I set64(long long x) { return _mm512_set1_epi64(x); }
    KRT_AVX512 static I add64(I a, I b) { return _mm512_add_epi64(a, b); }
    KRT_AVX512 static I sub64(I a, I b) { return _mm512_sub_epi64(a, b); }
    KRT_AVX512 static I and64(I a, I b) { return _mm512_and_si512(a, b); }
    KRT_AVX512 static I or64(I a, I b) { return _mm512_or_si512(a, b); }
    template <int S>
    KRT_AVX512 static I shl64(I a) {
        return _mm512_slli_epi64(a, S);
    }
    template <int S>
    KRT_AVX512 static I shr64(I a) {
        return _mm512_srli_epi64(a, S);
    }

    KRT_AVX512 static Idx lanesOf(I i) {
        Idx x;
        _mm512_store_si512(x.at, i);
        return x;
    }

    // Lane n from f(n), built in registers: a wide load of eight narrow
    // stores would wait for them.
    template <class F>
    KRT_AVX512 static I build64(F f) {
        return _mm512_set_epi64(f(7), f(6), f(5), f(4), f(3), f(2), f(1), f(0));
    }
    template <class F>
    KRT_AVX512 static V build(F f) {
        return _mm512_set_pd(f(7), f(6), f(5), f(4), f(3), f(2), f(1), f(0));
    }

    // Lanes 0-3 from lo and 4-7 from hi.
    KRT_AVX512 static V join(__m256d lo, __m256d hi) {
        return _mm512_insertf64x4(_mm512_castpd256_pd512(lo), hi, 1);
    }

    // Lane n's table row p(n) for several reads: formed once for all of
    // them, which the compiler does eight lanes wide.
    template <class P>
    KRT_AVX512 static auto rows(P p) {
        struct Rows {
            decltype(p(0)) at[N];
            auto operator()(int n) const { return at[n]; }
        } r;
        for (int n = 0; n < N; ++n) r.at[n] = p(n);
        return r;
    }

    // pairs and quads of krt/simd4.hpp: each half as on four lanes.
    template <class P>
    KRT_AVX512 static void pairs(P p, V& first, V& second) {
        __m256d f[2], s[2];
        for (int h = 0; h < 2; ++h) Avx2::pairs(p, f[h], s[h], 4 * h);
        first = join(f[0], f[1]);
        second = join(s[0], s[1]);
    }
    template <class P>
    KRT_AVX512 static void quads(P p, V* col) {
        __m256d h4[2][4];
        for (int h = 0; h < 2; ++h) Avx2::quads(p, h4[h], 4 * h);
        for (int k = 0; k < 4; ++k) col[k] = join(h4[0][k], h4[1][k]);
    }
};

}  // namespace krt::simd
