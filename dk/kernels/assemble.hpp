// Newton matrix of a group slot, A = I - Zpp J over the slot's ports, with
// the slot's device blocks spread out so that every column has the same
// shape: term k of column c is z[k][c] * m[k][c], where z[k][c] is Zpp at the
// column's block's k-th port and m[k][c] that port's Jacobian row entry for
// the column. Blocks narrower than K are padded with +0 in both, and
// s - (+0 * +0) == s for every s, so a padded term changes nothing.
// Each element is then s = [row == col], s -= term 0, s -= term 1, ... in k
// order, exactly the per-block loop's arithmetic, two or four columns at a
// time (lanes.hpp); the fused path subtracts each term with one rounding.
#pragma once

namespace dk::assemble {

// The widest block the spread layout takes; wider slots keep the block loop.
inline constexpr int kMaxWidth = 4;

// dst (n x n, row-major) from z (row r, term k at z[(r * K + k) * n + col])
// and m (term k at m[k * n + col]); 1 <= K <= kMaxWidth.
void build(int K, int n, const double* z, const double* m, double* dst);

// One row of a reduced Newton matrix I - J_R Z_R without its diagonal 1: for
// b < m, out[b] = -j[0] z[b], then out[b] -= j[k] z[k n + b] for k = 1..w-1
// in turn. The plain loop on two and four lanes; the fused path subtracts
// each term with one rounding.
void reducedRow(int w, int m, int n, const double* j, const double* z, double* out);

}  // namespace dk::assemble
