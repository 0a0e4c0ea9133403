// Solve with LU factors on the fused path (AVX2 and fused multiply-add,
// lanes.hpp) for kMinSize..kMaxSize rows. The unrolled solve subtracts each
// row's terms in column order, so every row waits for the unknown found just
// before it at its first term; here each row sums over the settled unknowns
// first, four lanes wide, and takes the newest one last, so consecutive rows
// overlap. Below kMinSize the unrolled solve is as fast.
// Only lu_fixed.cpp calls this, and only when lanes::fused() holds.
#pragma once

namespace dk::fused {

inline constexpr int kMinSize = 20;
inline constexpr int kMaxSize = 32;

// Same contract as lusLoop; the result agrees with it to rounding.
void lus(int n, const double* A, const int* piv, double* b);

}  // namespace dk::fused
