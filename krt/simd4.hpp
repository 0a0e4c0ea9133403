// Four lanes of doubles on AVX2: the primitive operations the lane-generic
// math (krt/fastmath_lanes.hpp, krt/math_lanes.hpp, krt/tube_lanes.hpp) is
// written over. Masks are vectors of all-ones lanes. Include only from a file
// whose four-lane functions carry the avx2 target (see krt/tube4.cpp).
#pragma once

#include <immintrin.h>

// Functions inlined into four-lane code compiled for AVX2.
#define KRT_AVX2 [[gnu::target("avx2"), gnu::always_inline]] inline

namespace krt::simd {

struct Avx2 {
    static constexpr int N = 4;
    using V = __m256d;
    using I = __m256i;

    // The 64-bit lanes of an integer vector as table indices.
    struct Idx {
        alignas(32) long long at[N];
    };

    KRT_AVX2 static V set(double x) { return _mm256_set1_pd(x); }
    KRT_AVX2 static V zero() { return _mm256_setzero_pd(); }
    KRT_AVX2 static V load(const double* p) { return _mm256_loadu_pd(p); }
    KRT_AVX2 static void store(double* p, V a) { _mm256_storeu_pd(p, a); }
    KRT_AVX2 static V add(V a, V b) { return _mm256_add_pd(a, b); }
    KRT_AVX2 static V sub(V a, V b) { return _mm256_sub_pd(a, b); }
    KRT_AVX2 static V mul(V a, V b) { return _mm256_mul_pd(a, b); }
    KRT_AVX2 static V min(V a, V b) { return _mm256_min_pd(a, b); }
    KRT_AVX2 static V max(V a, V b) { return _mm256_max_pd(a, b); }
    KRT_AVX2 static V sqrt(V a) { return _mm256_sqrt_pd(a); }
    KRT_AVX2 static V bitXor(V a, V b) { return _mm256_xor_pd(a, b); }

    // Compare with predicate P (_CMP_*) to a mask.
    template <int P>
    KRT_AVX2 static V cmp(V a, V b) {
        return _mm256_cmp_pd(a, b, P);
    }
    // Lanes with lo <= x <= hi (not NaN).
    KRT_AVX2 static V within(V x, V lo, V hi) {
        return _mm256_and_pd(_mm256_cmp_pd(x, lo, _CMP_GE_OQ), _mm256_cmp_pd(x, hi, _CMP_LE_OQ));
    }
    KRT_AVX2 static V both(V a, V b) { return _mm256_and_pd(a, b); }
    KRT_AVX2 static V either(V a, V b) { return _mm256_or_pd(a, b); }
    // b where a is clear.
    KRT_AVX2 static V andNot(V a, V b) { return _mm256_andnot_pd(a, b); }
    KRT_AVX2 static V allOnes() { return _mm256_castsi256_pd(_mm256_set1_epi64x(-1)); }
    // a where m is set, else b.
    KRT_AVX2 static V pick(V m, V a, V b) { return _mm256_blendv_pd(b, a, m); }
    // Bit n for lane n of mask m.
    KRT_AVX2 static int bits(V m) { return _mm256_movemask_pd(m); }

    KRT_AVX2 static I bitsOf(V a) { return _mm256_castpd_si256(a); }
    KRT_AVX2 static V fromBits(I a) { return _mm256_castsi256_pd(a); }
    KRT_AVX2 static I set64(long long x) { return _mm256_set1_epi64x(x); }
    KRT_AVX2 static I add64(I a, I b) { return _mm256_add_epi64(a, b); }
    KRT_AVX2 static I sub64(I a, I b) { return _mm256_sub_epi64(a, b); }
    KRT_AVX2 static I and64(I a, I b) { return _mm256_and_si256(a, b); }
    KRT_AVX2 static I or64(I a, I b) { return _mm256_or_si256(a, b); }
    template <int S>
    KRT_AVX2 static I shl64(I a) {
        return _mm256_slli_epi64(a, S);
    }
    template <int S>
    KRT_AVX2 static I shr64(I a) {
        return _mm256_srli_epi64(a, S);
    }

    KRT_AVX2 static Idx lanesOf(I i) {
        Idx x;
        _mm256_store_si256(reinterpret_cast<__m256i*>(x.at), i);
        return x;
    }

    // Lane n from f(n), built in registers: a wide load of narrow stores
    // would wait for them.
    template <class F>
    KRT_AVX2 static I build64(F f) {
        return _mm256_set_epi64x(f(3), f(2), f(1), f(0));
    }
    template <class F>
    KRT_AVX2 static V build(F f) {
        return _mm256_set_pd(f(3), f(2), f(1), f(0));
    }

    // Lane n's table row p(n) for several reads: formed at each read, which
    // four lanes do best in scalar registers.
    template <class P>
    KRT_AVX2 static P rows(P p) {
        return p;
    }

    // The pairs p(n)[0], p(n)[1] of the lanes n as two vectors of lanes. p
    // gives lane n's row, formed where it is read; from: the first lane's n.
    template <class P>
    KRT_AVX2 static void pairs(P p, V& first, V& second, int from = 0) {
        const __m128d a = _mm_loadu_pd(p(from)), b = _mm_loadu_pd(p(from + 1));
        const __m128d c = _mm_loadu_pd(p(from + 2)), d = _mm_loadu_pd(p(from + 3));
        first = _mm256_set_m128d(_mm_unpacklo_pd(c, d), _mm_unpacklo_pd(a, b));
        second = _mm256_set_m128d(_mm_unpackhi_pd(c, d), _mm_unpackhi_pd(a, b));
    }

    // The entries p(n)[0..3] of the lanes n as four vectors of lanes.
    template <class P>
    KRT_AVX2 static void quads(P p, V* col, int from = 0) {
        const V a = _mm256_loadu_pd(p(from)), b = _mm256_loadu_pd(p(from + 1));
        const V c = _mm256_loadu_pd(p(from + 2)), d = _mm256_loadu_pd(p(from + 3));
        const V ab0 = _mm256_unpacklo_pd(a, b), ab1 = _mm256_unpackhi_pd(a, b);
        const V cd0 = _mm256_unpacklo_pd(c, d), cd1 = _mm256_unpackhi_pd(c, d);
        col[0] = _mm256_permute2f128_pd(ab0, cd0, 0x20);
        col[1] = _mm256_permute2f128_pd(ab1, cd1, 0x20);
        col[2] = _mm256_permute2f128_pd(ab0, cd0, 0x31);
        col[3] = _mm256_permute2f128_pd(ab1, cd1, 0x31);
    }
};

}  // namespace krt::simd
