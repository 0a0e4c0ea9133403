// Solve with LU factors on the fused path (AVX2 and fused multiply-add,
// lanes.hpp) for kMinSize..kMaxSize rows. The unrolled solve subtracts each
// row's terms in column order, so every row waits at its first term for the
// unknown found just before it, and divides by its pivot on the same chain.
// Here the rows go in blocks of four: each row's dot product over the blocks
// already solved runs four lanes wide and independently of the block's other
// rows, only the block's small triangle is sequential, and the pivots'
// reciprocals are formed up front. Below kMinSize the unrolled solve is as
// fast.
// Only lu_fixed.cpp and solve_fixed.cpp call this, and only where
// kernels::fusedSolve holds.
#pragma once

namespace dk::fused {

inline constexpr int kMinSize = 14;
inline constexpr int kMaxSize = 32;

// Same contract as lusLoop; the result agrees with it to rounding.
void lus(int n, const double* A, const int* piv, double* b);

}  // namespace dk::fused
