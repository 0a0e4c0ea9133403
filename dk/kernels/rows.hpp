// Row kernels of the large fixed-size factorisations (more than
// unroll::kInlineRows rows): the elimination below one pivot and the row
// exchange, on the path lanes.hpp decides. Each element still gets the scalar
// loop's operations in its order (one multiply, then one subtract), so two
// and four lanes give the same bits as luLoop and solveLoop; the fused path
// does each multiply and subtract as one and agrees to rounding.
#pragma once

namespace dk::rows {

// The widest pivot row tail the tables cover: unroll::kMaxSize - 1.
inline constexpr int kMaxTail = 31;

// LU column step. For each of count rows, the first at row and the next ones
// stride apart, each starting in the pivot column: l = row[0] * r is stored
// in row[0] and, unless it is 0, row[c] -= l * piv[c] for c = 1..m.
// piv points at the pivot row's diagonal element; 0 <= m <= kMaxTail.
void factorBelow(int m, double* row, int stride, int count, const double* piv, double r);

// Gaussian elimination column step with a right-hand side: f = row[0] * r is
// not stored and, unless it is 0, row[c] -= f * piv[c] for c = 1..m and
// b[k] -= f * bPiv for the k-th of the count rows.
void eliminateBelow(int m, double* row, int stride, int count, const double* piv, double r, double* b,
                    double bPiv);

// Exchanges x[0..n) and y[0..n); 0 <= n <= kMaxTail + 1.
void swap(double* x, double* y, int n);

}  // namespace dk::rows
