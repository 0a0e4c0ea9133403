#include "dk/kernels/gauss_jordan.hpp"

#include <array>
#include <utility>

#include "dk/kernels/lanes.hpp"
#include "dk/kernels/linalg.hpp"

#if defined(__GNUC__) && defined(__x86_64__)
// GCC 12's AVX-512 intrinsics pass an undefined operand where they merge no
// lanes, and its flow analysis calls that a use before set.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#define DK_INVERSE_EIGHT 1
#endif

namespace dk::gj {

#if defined(DK_INVERSE_EIGHT)

namespace {

#define DK_EIGHT [[gnu::target("avx512f,avx512dq,avx2,fma"), gnu::always_inline]] inline

// Lane ip of the column, in every lane.
template <int H>
DK_EIGHT __m512d lane(__m512i ip, const __m512d* col) {
    if constexpr (H == 1)
        return _mm512_permutexvar_pd(ip, col[0]);
    else
        return _mm512_permutex2var_pd(col[0], ip, col[1]);
}

// The pivot row of a column among the rows still free, in every lane: the
// largest magnitude, its low four bits replaced by 15 - row so that one
// integer maximum finds both it and, among equals, the first row.
template <int H>
DK_EIGHT __m512i pivotOf(const __m512d* col, const __mmask8* free) {
    // (bits & body) | tie in one instruction, +0 where the row is not free.
    constexpr int kMaskOr = 0xEA;
    const __m512i body = _mm512_set1_epi64(0x7ffffffffffffff0LL);
    const __m512i tie0 = _mm512_setr_epi64(15, 14, 13, 12, 11, 10, 9, 8);
    __m512i key = _mm512_maskz_ternarylogic_epi64(free[0], _mm512_castpd_si512(col[0]), body, tie0, kMaskOr);
    if constexpr (H == 2) {
        const __m512i tie1 = _mm512_setr_epi64(7, 6, 5, 4, 3, 2, 1, 0);
        key = _mm512_max_epi64(
            key, _mm512_maskz_ternarylogic_epi64(free[1], _mm512_castpd_si512(col[1]), body, tie1, kMaskOr));
    }
    key = _mm512_max_epi64(key, _mm512_shuffle_i64x2(key, key, _MM_SHUFFLE(1, 0, 3, 2)));
    key = _mm512_max_epi64(key, _mm512_shuffle_i64x2(key, key, _MM_SHUFFLE(2, 3, 0, 1)));
    key = _mm512_max_epi64(key, _mm512_shuffle_epi32(key, _MM_PERM_BADC));
    return _mm512_andnot_si512(key, _mm512_set1_epi64(15));  // 15 - tie
}

// M of P ports: P columns of H vectors of eight lanes, H = 1 up to eight
// ports, 2 above. The columns rotate: each pivot's column is first, and goes
// last once swept, so that after P pivots all are back in place and every
// access has a fixed index.
template <int P>
[[gnu::target("avx512f,avx512dq,avx2,fma")]] bool invertT(int K, const double* jk, const double* zt, double* inv) {
    constexpr int H = P > 8 ? 2 : 1;
    __m512d c[P][H];
    __m512d j[kMaxWidth][H];
    for (int k = 0; k < K; ++k)
        for (int h = 0; h < H; ++h) j[k][h] = _mm512_loadu_pd(jk + k * kMaxSize + 8 * h);
    const __m512d one = _mm512_set1_pd(1.0);
    for (int b = 0; b < P; ++b)
        for (int h = 0; h < H; ++h) {
            const int at = b - 8 * h;
            __m512d s = _mm512_maskz_mov_pd(at >= 0 && at < 8 ? static_cast<__mmask8>(1u << at) : 0, one);
            for (int k = 0; k < K; ++k)
                s = _mm512_fnmadd_pd(j[k][h], _mm512_loadu_pd(zt + (k * P + b) * kMaxSize + 8 * h), s);
            c[b][h] = s;
        }
    // The sweep on pivot (p, k) solves row p for unknown k. The rows stay
    // where they are; the pivots' order unscrambles the result at the end.
    // Row p's division by the pivot is left to the end too (its scale): the
    // other rows' updates are the same either way, and a column's update
    // then is one multiply-add per vector.
    alignas(64) long long piv[kMaxSize];
    __mmask8 free[H];
    for (int h = 0; h < H; ++h) free[h] = static_cast<__mmask8>(((1u << P) - 1) >> (8 * h));
    __m512d scale[H];
    for (int h = 0; h < H; ++h) scale[h] = one;
    const __m512i iota0 = _mm512_setr_epi64(0, 1, 2, 3, 4, 5, 6, 7);
    const __m512i iota1 = _mm512_setr_epi64(8, 9, 10, 11, 12, 13, 14, 15);
    const __m512d tiny = _mm512_set1_pd(kSingular);
    __mmask8 bad = 0;
    __m512i ip = pivotOf<H>(c[0], free);
    for (int k = 0; k < P; ++k) {
        piv[k] = _mm_cvtsi128_si64(_mm512_castsi512_si128(ip));
        __mmask8 at[H];
        at[0] = _mm512_cmpeq_epi64_mask(iota0, ip);
        if constexpr (H == 2) at[1] = _mm512_cmpeq_epi64_mask(iota1, ip);
        for (int h = 0; h < H; ++h) free[h] = static_cast<__mmask8>(free[h] & ~at[h]);
        const __m512d a = lane<H>(ip, c[0]);
        bad |= _mm512_cmp_pd_mask(_mm512_abs_pd(a), tiny, _CMP_NGE_UQ);
        // The next pivot's search takes a times the next column's update,
        // whose rows compare as the update's own, so that it does not wait
        // for the division.
        __m512d f = lane<H>(ip, c[1 % P]);
        __m512d w[H];
        for (int h = 0; h < H; ++h) w[h] = _mm512_fmsub_pd(c[1 % P][h], a, _mm512_mul_pd(c[0][h], f));
        const __m512i next = pivotOf<H>(w, free);
        const __m512d r = _mm512_div_pd(one, a);
        __m512d u[H], pivCol[H];
        for (int h = 0; h < H; ++h) {
            u[h] = _mm512_maskz_mul_pd(static_cast<__mmask8>(~at[h]), c[0][h], r);
            scale[h] = _mm512_mask_mov_pd(scale[h], at[h], r);
            pivCol[h] = _mm512_mask_mov_pd(_mm512_sub_pd(_mm512_setzero_pd(), u[h]), at[h], one);
        }
        for (int b = 1; b < P; ++b) {
            if (b > 1) f = lane<H>(ip, c[b]);
            for (int h = 0; h < H; ++h) c[b - 1][h] = _mm512_fnmadd_pd(u[h], f, c[b][h]);
        }
        for (int h = 0; h < H; ++h) c[P - 1][h] = pivCol[h];
        ip = next;
    }
    if (bad) return false;
    // Row p_k of the swept matrix, times its scale, holds unknown k, and its
    // column l equation p_l: the inverse's column p_l is column l with lane k
    // taken from p_k.
    for (int k = P; k < kMaxSize; ++k) piv[k] = k;
    __m512i idx[H];
    __m512d sc[H];
    for (int h = 0; h < H; ++h) {
        idx[h] = _mm512_load_si512(piv + 8 * h);
        sc[h] = lane<H>(idx[h], scale);
    }
    for (int l = 0; l < P; ++l) {
        double* out = inv + piv[l] * kMaxSize;
        for (int h = 0; h < H; ++h) _mm512_storeu_pd(out + 8 * h, _mm512_mul_pd(lane<H>(idx[h], c[l]), sc[h]));
    }
    return true;
}

template <int H>
[[gnu::target("avx512f,avx512dq,avx2,fma")]] void applyT(int m, const double* inv, double* y) {
    // Two sums per half, so that the products do not wait on one chain.
    __m512d s[2][H];
    for (auto& e : s)
        for (int h = 0; h < H; ++h) e[h] = _mm512_setzero_pd();
    int b = 0;
    for (; b + 2 <= m; b += 2) {
        const __m512d y0 = _mm512_set1_pd(y[b]), y1 = _mm512_set1_pd(y[b + 1]);
        for (int h = 0; h < H; ++h) {
            s[0][h] = _mm512_fmadd_pd(_mm512_loadu_pd(inv + b * kMaxSize + 8 * h), y0, s[0][h]);
            s[1][h] = _mm512_fmadd_pd(_mm512_loadu_pd(inv + (b + 1) * kMaxSize + 8 * h), y1, s[1][h]);
        }
    }
    if (b < m) {
        const __m512d y0 = _mm512_set1_pd(y[b]);
        for (int h = 0; h < H; ++h)
            s[0][h] = _mm512_fmadd_pd(_mm512_loadu_pd(inv + b * kMaxSize + 8 * h), y0, s[0][h]);
    }
    const unsigned rows = (1u << m) - 1;
    for (int h = 0; h < H; ++h)
        _mm512_mask_storeu_pd(y + 8 * h, static_cast<__mmask8>(rows >> (8 * h)), _mm512_add_pd(s[0][h], s[1][h]));
}

#undef DK_EIGHT

using InvertFn = bool (*)(int, const double*, const double*, double*);

template <int... I>
constexpr std::array<InvertFn, sizeof...(I)> invertTable(std::integer_sequence<int, I...>) {
    return {&invertT<I + 1>...};
}

constexpr auto kInvert = invertTable(std::make_integer_sequence<int, kMaxSize>{});

}  // namespace

bool serves(int m) { return m >= 1 && m <= kMaxSize && lanes::fused() && lanes::eight(); }

bool invertReduced(int m, int K, const double* jk, const double* zt, double* inv) {
    return kInvert[m - 1](K, jk, zt, inv);
}

void apply(int m, const double* inv, double* y) { m <= 8 ? applyT<1>(m, inv, y) : applyT<2>(m, inv, y); }

#else

bool serves(int) { return false; }
bool invertReduced(int, int, const double*, const double*, double*) { return false; }
void apply(int, const double*, double*) {}

#endif

}  // namespace dk::gj
