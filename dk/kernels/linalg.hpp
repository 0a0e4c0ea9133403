// Dense solvers shared by the compiler (inversions, once per compilation) and
// the runner's Newton loop (tens of thousands of small solves per second).
// Every routine uses the same pivot rule: the first row of largest magnitude
// wins (a later row replaces it only when strictly greater), and a pivot below
// kSingular fails. A NaN pivot is not reported; it propagates into the result.
// The inversions and the general loops are in linalg.cpp, the unrolled solves
// in solve_fixed.cpp and the unrolled factorisations in lu_fixed.cpp, which
// the sanitizer builds compile plainly.
#pragma once

// Four-lane clones of a scalar routine, picked by the loader. Sanitizer
// builds go without: the loader runs the picker before the sanitizer's
// runtime is up, and its instrumented code crashes there.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
#define DK_AVX_CLONES [[gnu::target_clones("avx", "default")]]
#else
#define DK_AVX_CLONES
#endif

#include "dk/mat.hpp"

namespace dk {

inline constexpr double kSingular = 1e-300;

// linalg.cpp. Gauss-Jordan inversion in place. Allocates its identity matrix, so it
// belongs to compilation, never to the per-sample path.
bool invert(Mat& M);
// The same with the identity built in work, which afterwards holds M's old
// storage: once work has held an n x n matrix, inverting one allocates nothing.
bool invert(Mat& M, Mat& work);

// solve_fixed.cpp. Solves A x = b for a compile-time size, fully unrolled; b receives x and A
// is overwritten. Instantiated for N = 1..32 (the group sizes the runner
// dispatches to); larger systems go through solveAny.
template <int N>
bool solveN(double* A, double* b);

// Same algorithm for any n: the unrolled body for 1..32, the loop otherwise.
bool solveAny(int n, double* A, double* b);

// lu_fixed.cpp. LU with partial pivoting, kept for reuse: A receives L (unit diagonal
// implicit) and U, piv the row exchanged with each row in turn.
bool luAny(int n, double* A, int* piv);
// Solves with factors from luAny; b receives the solution.
void lusAny(int n, const double* A, const int* piv, double* b);

// linalg.cpp. The general loops behind the dispatchers, for n = 0 and n > 32. On the two
// and four lane paths (lanes.hpp) each unrolled body performs exactly these
// operations in this order, so both give bit-identical results; the fused
// path agrees with them to rounding.
bool solveLoop(int n, double* A, double* b);
bool luLoop(int n, double* A, int* piv);
void lusLoop(int n, const double* A, const int* piv, double* b);

}  // namespace dk
