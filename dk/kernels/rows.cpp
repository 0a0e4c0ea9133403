/*
 * Subtracts multiples of a pivot row from the rows below it and exchanges rows, with a separate
 * instance for each row length. Tables built at compile time hold the instances; the public
 * functions choose a table by the current lane path and index it by length, without a bounds
 * check. The caller has already picked the pivot and passes its reciprocal as r, and all updates
 * are made in place.
 */
#include "dk/kernels/rows.hpp"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include <array>
#include <utility>

#include "dk/kernels/lanes.hpp"

// Four-lane kernels need a compiler that can target AVX per function.
#if defined(__SSE2__) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define DK_ROWS_AVX 1
#endif

namespace dk::rows {

namespace {

using Fn = void (*)(double*, int, int, const double*, double, double*, double);

// Each kernel has the pivot row's tail length M as a constant, so the tail
// stays in registers across the rows and every access has a fixed offset.
// Lu stores the multiplier; otherwise the right-hand side b is updated.

#if defined(__SSE2__)
template <int M, bool Lu>
void belowNarrow(double* row, int stride, int count, const double* piv, double r, double* b, double bPiv) {
    // P pairs cover columns 1 to 2P and an odd M leaves one over: M = 7 gives pairs at 1, 3 and 5,
    // then column 7 alone.
    constexpr int P = M / 2;
    // C++ has no zero-length arrays, so M = 0 and M = 1 still declare one unused element.
    __m128d s[P > 0 ? P : 1];
    for (int q = 0; q < P; ++q) s[q] = _mm_loadu_pd(piv + 1 + 2 * q);
    for (int k = 0; k < count; ++k, row += stride) {
        const double l = row[0] * r;
        // Stored ahead of the zero test, so a product that underflows to zero still replaces the
        // old entry.
        if constexpr (Lu) row[0] = l;
        // The skip affects results too: zero times an infinite or NaN pivot entry would turn the
        // row into NaN. A NaN multiplier compares unequal to zero and carries on into the row.
        if (l == 0.0) continue;
        const __m128d lv = _mm_set1_pd(l);
        for (int q = 0; q < P; ++q) {
            double* d = row + 1 + 2 * q;
            _mm_storeu_pd(d, _mm_sub_pd(_mm_loadu_pd(d), _mm_mul_pd(lv, s[q])));
        }
        if constexpr (M % 2 != 0) row[M] -= l * piv[M];
        // b is contiguous, so it advances by k while row advances by stride.
        if constexpr (!Lu) b[k] -= l * bPiv;
    }
}

template <int N>
void swapNarrow(double* x, double* y) {
    for (int c = 0; c + 2 <= N; c += 2) {
        // Both pairs are loaded before either store, so neither row's old values are lost.
        const __m128d a = _mm_loadu_pd(x + c), e = _mm_loadu_pd(y + c);
        _mm_storeu_pd(x + c, e);
        _mm_storeu_pd(y + c, a);
    }
    if constexpr (N % 2 != 0) std::swap(x[N - 1], y[N - 1]);
}
#else
// Without SSE2 the same operations run one element at a time, in the same order.
template <int M, bool Lu>
void belowNarrow(double* row, int stride, int count, const double* piv, double r, double* b, double bPiv) {
    for (int k = 0; k < count; ++k, row += stride) {
        const double l = row[0] * r;
        if constexpr (Lu) row[0] = l;
        if (l == 0.0) continue;
        for (int c = 1; c <= M; ++c) row[c] -= l * piv[c];
        if constexpr (!Lu) b[k] -= l * bPiv;
    }
}

template <int N>
void swapNarrow(double* x, double* y) {
    for (int c = 0; c < N; ++c) std::swap(x[c], y[c]);
}
#endif

#if defined(DK_ROWS_AVX)
// AVX without FMA: the same multiply and subtract per lane as the SSE2 kernel.
template <int M, bool Lu>
[[gnu::target("avx")]] void belowWide(double* row, int stride, int count, const double* piv, double r, double* b,
                                      double bPiv) {
    // Columns go in fours, then a pair, then a single: M = 31 gives Q = 7 and T = 3, so 1 to 28,
    // 29 and 30, then 31.
    constexpr int Q = M / 4, T = M % 4;
    __m256d s[Q > 0 ? Q : 1];
    for (int q = 0; q < Q; ++q) s[q] = _mm256_loadu_pd(piv + 1 + 4 * q);
    // Loaded only when a pair remains; with M = 1 the load would read one element past the pivot
    // row's tail.
    const __m128d s2 = T >= 2 ? _mm_loadu_pd(piv + 1 + 4 * Q) : _mm_setzero_pd();
    for (int k = 0; k < count; ++k, row += stride) {
        const double l = row[0] * r;
        if constexpr (Lu) row[0] = l;
        if (l == 0.0) continue;
        const __m256d lv = _mm256_set1_pd(l);
        for (int q = 0; q < Q; ++q) {
            double* d = row + 1 + 4 * q;
            _mm256_storeu_pd(d, _mm256_sub_pd(_mm256_loadu_pd(d), _mm256_mul_pd(lv, s[q])));
        }
        if constexpr (T >= 2) {
            double* d = row + 1 + 4 * Q;
            // The cast just takes the low two lanes of lv, which all hold l.
            _mm_storeu_pd(d, _mm_sub_pd(_mm_loadu_pd(d), _mm_mul_pd(_mm256_castpd256_pd128(lv), s2)));
        }
        if constexpr (T % 2 != 0) row[M] -= l * piv[M];
        if constexpr (!Lu) b[k] -= l * bPiv;
    }
}

// AVX2 with fused multiply-add: one rounding per element instead of two.
template <int M, bool Lu>
[[gnu::target("avx2,fma")]] void belowFused(double* row, int stride, int count, const double* piv, double r,
                                            double* b, double bPiv) {
    constexpr int Q = M / 4, T = M % 4;
    __m256d s[Q > 0 ? Q : 1];
    for (int q = 0; q < Q; ++q) s[q] = _mm256_loadu_pd(piv + 1 + 4 * q);
    const __m128d s2 = T >= 2 ? _mm_loadu_pd(piv + 1 + 4 * Q) : _mm_setzero_pd();
    for (int k = 0; k < count; ++k, row += stride) {
        const double l = row[0] * r;
        if constexpr (Lu) row[0] = l;
        if (l == 0.0) continue;
        const __m256d lv = _mm256_set1_pd(l);
        for (int q = 0; q < Q; ++q) {
            double* d = row + 1 + 4 * q;
            // Computes d - lv * s[q] with a single rounding.
            _mm256_storeu_pd(d, _mm256_fnmadd_pd(lv, s[q], _mm256_loadu_pd(d)));
        }
        if constexpr (T >= 2) {
            double* d = row + 1 + 4 * Q;
            _mm_storeu_pd(d, _mm_fnmadd_pd(_mm256_castpd256_pd128(lv), s2, _mm_loadu_pd(d)));
        }
        if constexpr (T % 2 != 0)
            row[M] = _mm_cvtsd_f64(_mm_fnmadd_sd(_mm_set_sd(l), _mm_set_sd(piv[M]), _mm_set_sd(row[M])));
        // The odd column and b are fused as well, so every update on this path rounds once.
        if constexpr (!Lu) b[k] = _mm_cvtsd_f64(_mm_fnmadd_sd(_mm_set_sd(l), _mm_set_sd(bPiv), _mm_set_sd(b[k])));
    }
}

template <int N>
[[gnu::target("avx")]] void swapWide(double* x, double* y) {
    for (int c = 0; c + 4 <= N; c += 4) {
        const __m256d a = _mm256_loadu_pd(x + c), e = _mm256_loadu_pd(y + c);
        _mm256_storeu_pd(x + c, e);
        _mm256_storeu_pd(y + c, a);
    }
    // Starts at the first column the fours left: N = 31 gives 28, so 28, 29 and 30 are exchanged
    // singly.
    for (int c = N / 4 * 4; c < N; ++c) std::swap(x[c], y[c]);
}
#else
// Forwarding to the narrow kernels keeps the tables below complete, so any path can be selected
// without AVX support in the build.
template <int M, bool Lu>
void belowWide(double* row, int stride, int count, const double* piv, double r, double* b, double bPiv) {
    belowNarrow<M, Lu>(row, stride, count, piv, r, b, bPiv);
}

template <int M, bool Lu>
void belowFused(double* row, int stride, int count, const double* piv, double r, double* b, double bPiv) {
    belowNarrow<M, Lu>(row, stride, count, piv, r, b, bPiv);
}

template <int N>
void swapWide(double* x, double* y) {
    swapNarrow<N>(x, y);
}
#endif

// The entry at index M handles a tail of M, including M = 0, where only the multiplier or b
// changes.
template <lanes::Path P, bool Lu, int... M>
constexpr std::array<Fn, sizeof...(M)> table(std::integer_sequence<int, M...>) {
    if constexpr (P == lanes::Path::Fused)
        return {&belowFused<M, Lu>...};
    else if constexpr (P == lanes::Path::Wide)
        return {&belowWide<M, Lu>...};
    else
        return {&belowNarrow<M, Lu>...};
}

using SwapFn = void (*)(double*, double*);

template <bool Wide, int... N>
constexpr std::array<SwapFn, sizeof...(N)> swaps(std::integer_sequence<int, N...>) {
    if constexpr (Wide)
        return {&swapWide<N>...};
    else
        return {&swapNarrow<N>...};
}

using Tails = std::make_integer_sequence<int, kMaxTail + 1>;
using lanes::Path;
// The order narrow, wide, fused must match the numeric values of Path, which the public functions
// cast to an index.
constexpr std::array<Fn, kMaxTail + 1> kLu[] = {
    table<Path::Narrow, true>(Tails{}), table<Path::Wide, true>(Tails{}), table<Path::Fused, true>(Tails{})};
constexpr std::array<Fn, kMaxTail + 1> kElim[] = {
    table<Path::Narrow, false>(Tails{}), table<Path::Wide, false>(Tails{}), table<Path::Fused, false>(Tails{})};
using Widths = std::make_integer_sequence<int, kMaxTail + 2>;
// Widths run from 0 to 32, one more than the tails, since a whole row includes the pivot column.
constexpr auto kNarrowSwap = swaps<false>(Widths{});
constexpr auto kWideSwap = swaps<true>(Widths{});

}  // namespace

void factorBelow(int m, double* row, int stride, int count, const double* piv, double r) {
    // The null b is never touched: the Lu instances compile out its update.
    kLu[static_cast<int>(lanes::path())][m](row, stride, count, piv, r, nullptr, 0.0);
}

void eliminateBelow(int m, double* row, int stride, int count, const double* piv, double r, double* b,
                    double bPiv) {
    kElim[static_cast<int>(lanes::path())][m](row, stride, count, piv, r, b, bPiv);
}

// An exchange does no arithmetic, so it needs no fused variant.
void swap(double* x, double* y, int n) { (lanes::wide() ? kWideSwap : kNarrowSwap)[n](x, y); }

}  // namespace dk::rows
