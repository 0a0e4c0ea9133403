// Fixed-size bodies of the dense solvers. Every loop bound is a template
// constant and every loop is a fold expression over an integer pack, so each
// size compiles to straight-line code without a loop counter: in the -O3
// output of solveN<4> (about 300 instructions) every element is addressed by
// a constant offset from A, b or the exchanged pivot row, and the only
// branches are the pivot comparisons, the row exchange and the
// zero-multiplier skips.
// Up to kInlineRows the row updates are expanded in place. Above it, fully
// expanded code grows as N^3 (about 280 kB and half a minute of compile time
// for N = 32 alone) and no longer fits the instruction cache, so each
// column's elimination and each row exchange is one call to the vectorised
// kernels of rows.hpp, which do the same element operations.
// Only solve_fixed.cpp and lu_fixed.cpp include this file; they instantiate
// sizes 1..kMaxSize.
#pragma once

#include <cmath>
#include <utility>

#include "dk/kernels/linalg.hpp"
#include "dk/kernels/rows.hpp"

namespace dk::unroll {

inline constexpr int kMaxSize = 32;
inline constexpr int kInlineRows = 12;

template <int... I>
using Seq = std::integer_sequence<int, I...>;
template <int N>
using Upto = std::make_integer_sequence<int, N>;

#define DK_INLINE [[gnu::always_inline]] inline

// Row of the pivot for column J: rows J..N-1 are candidates, ties keep the earliest.
template <int N, int J, int... K>
DK_INLINE int pivotRow(const double* A, double& best, Seq<K...>) {
    int p = J;
    best = std::fabs(A[J * N + J]);
    double m;
    ((m = std::fabs(A[(J + 1 + K) * N + J]), m > best ? (best = m, p = J + 1 + K) : 0), ...);
    return p;
}

template <int... C>
DK_INLINE void swapRowsIn(double* x, double* y, Seq<C...>) {
    (std::swap(x[C], y[C]), ...);
}

// Exchange of whole rows at column J's pivot. The large sizes exchange the
// columns right of J in vectors that start where the elimination's loads of
// those rows start, so each load finds one whole store to take its value
// from instead of waiting for two overlapping ones to reach the cache.
template <int N, int J>
DK_INLINE void swapRows(double* x, double* y) {
    if constexpr (N <= kInlineRows) {
        swapRowsIn(x, y, Upto<N>{});
    } else {
        rows::swap(x, y, J + 1);
        rows::swap(x + J + 1, y + J + 1, N - J - 1);
    }
}

// dst[c] -= f * src[c] for c = J+1 .. N-1.
template <int J, int... C>
DK_INLINE void subRow(double* dst, const double* src, double f, Seq<C...>) {
    ((dst[J + 1 + C] -= f * src[J + 1 + C]), ...);
}

// Forward elimination of rows J+1..N-1 against pivot row J, b alongside.
template <int N, int J>
DK_INLINE void elimRow(double* row, double& bk, const double* prow, double bj, double f) {
    if (f != 0.0) {
        subRow<J>(row, prow, f, Upto<N - J - 1>{});
        bk -= f * bj;
    }
}

template <int N, int J, int... K>
DK_INLINE void eliminate(double* A, double* b, double r, Seq<K...>) {
    if constexpr (N <= kInlineRows)
        (elimRow<N, J>(A + (J + 1 + K) * N, b[J + 1 + K], A + J * N, b[J], A[(J + 1 + K) * N + J] * r), ...);
    else
        rows::eliminateBelow(N - J - 1, A + (J + 1) * N + J, N, N - J - 1, A + J * N + J, r, b + J + 1, b[J]);
}

template <int N, int J>
DK_INLINE bool solveColumn(double* A, double* b) {
    double best;
    const int p = pivotRow<N, J>(A, best, Upto<N - J - 1>{});
    if (best < kSingular) return false;
    if (p != J) {
        swapRows<N, J>(A + J * N, A + p * N);
        std::swap(b[J], b[p]);
    }
    eliminate<N, J>(A, b, 1.0 / A[J * N + J], Upto<N - J - 1>{});
    return true;
}

// b[i] = (b[i] - sum over c > i of A[i][c] b[c]) / A[i][i], subtracting in column order.
template <int N, int I, int... C>
DK_INLINE void backRow(const double* A, double* b, Seq<C...>) {
    double s = b[I];
    ((s -= A[I * N + I + 1 + C] * b[I + 1 + C]), ...);
    b[I] = s / A[I * N + I];
}

template <int N, int... T>
DK_INLINE void backSubstitute(const double* A, double* b, Seq<T...>) {
    (backRow<N, N - 1 - T>(A, b, Upto<T>{}), ...);
}

template <int N, int... J>
DK_INLINE bool solveColumns([[maybe_unused]] double* A, [[maybe_unused]] double* b, Seq<J...>) {
    return (solveColumn<N, J>(A, b) && ...);
}

template <int N>
[[gnu::flatten]] bool solve(double* A, double* b) {
    if (!solveColumns<N>(A, b, Upto<N - 1>{})) return false;
    if (std::fabs(A[N * N - 1]) < kSingular) return false;
    backSubstitute<N>(A, b, Upto<N>{});
    return true;
}

// LU: the multiplier is stored below the diagonal even when it is zero.
template <int N, int K>
DK_INLINE void factorRow(double* row, const double* prow, double r) {
    const double l = row[K] * r;
    row[K] = l;
    if (l != 0.0) subRow<K>(row, prow, l, Upto<N - K - 1>{});
}

template <int N, int K, int... I>
DK_INLINE void factorRows(double* A, double r, Seq<I...>) {
    if constexpr (N <= kInlineRows)
        (factorRow<N, K>(A + (K + 1 + I) * N, A + K * N, r), ...);
    else
        rows::factorBelow(N - K - 1, A + (K + 1) * N + K, N, N - K - 1, A + K * N + K, r);
}

template <int N, int K>
DK_INLINE bool luColumn(double* A, int* piv) {
    double best;
    const int p = pivotRow<N, K>(A, best, Upto<N - K - 1>{});
    if (best < kSingular) return false;
    piv[K] = p;
    if (p != K) swapRows<N, K>(A + K * N, A + p * N);
    factorRows<N, K>(A, 1.0 / A[K * N + K], Upto<N - K - 1>{});
    return true;
}

template <int N, int... K>
DK_INLINE bool luColumns([[maybe_unused]] double* A, [[maybe_unused]] int* piv, Seq<K...>) {
    return (luColumn<N, K>(A, piv) && ...);
}

template <int N>
[[gnu::flatten]] bool lu(double* A, int* piv) {
    if (!luColumns<N>(A, piv, Upto<N - 1>{})) return false;
    if (std::fabs(A[N * N - 1]) < kSingular) return false;
    piv[N - 1] = N - 1;
    return true;
}

template <int... K>
DK_INLINE void permute(const int* piv, double* b, Seq<K...>) {
    ((piv[K] != K ? std::swap(b[K], b[piv[K]]) : void()), ...);
}

// b[K+1+i] -= A[K+1+i][K] b[K] for every row below K.
template <int N, int K, int... I>
DK_INLINE void forwardColumn(const double* A, double* b, Seq<I...>) {
    ((b[K + 1 + I] -= A[(K + 1 + I) * N + K] * b[K]), ...);
}

template <int N, int... K>
DK_INLINE void forward([[maybe_unused]] const double* A, [[maybe_unused]] double* b, Seq<K...>) {
    (forwardColumn<N, K>(A, b, Upto<N - K - 1>{}), ...);
}

template <int N>
[[gnu::flatten]] void lus(const double* A, const int* piv, double* b) {
    permute(piv, b, Upto<N>{});
    forward<N>(A, b, Upto<N - 1>{});
    backSubstitute<N>(A, b, Upto<N>{});
}

#undef DK_INLINE

}  // namespace dk::unroll
