// The explicit inverse of a reduced Newton matrix M = I - J_R Z_R, for the
// groups that keep their factors across updates. With LU factors every
// substitution row waits for the unknowns before it, and every column of the
// factorisation waits for its pivot search and division; here the matrix's
// columns are vectors of eight lanes, the Gauss-Jordan sweep updates them
// all per pivot, and a solve is one product whose rows run at once. Only on
// the fused path of a processor with eight lanes (lanes.hpp), up to kMaxSize
// responsive ports; the others keep the stored LU factors.
#pragma once

namespace dk::gj {

// Rows of a column: two vectors of eight lanes; a column of the inverse takes
// kMaxSize slots.
inline constexpr int kMaxSize = 16;
// The widest device block whose rows it assembles.
inline constexpr int kMaxWidth = 4;

// Whether the inverse serves a reduced system of m ports on this path.
bool serves(int m);

// M's column b, for the m responsive ports a (lanes) of the K-port-wide
// Jacobian rows jk (term k of port a at jk[k * kMaxSize + a], +0 past its
// block) and Zpp's entries zt (term k of column b at zt[(k * m + b) *
// kMaxSize + a]: Zpp at port a's block's k-th port and responsive port b, +0
// past the block), is e_b - sum_k jk[k] zt[k][b]; its inverse into inv,
// column b at inv[b * kMaxSize], by Gauss-Jordan elimination with partial
// pivoting (the first row of largest magnitude wins, the magnitudes compared
// but for their last four bits). False when a pivot is below kSingular or
// not a number. serves(m) must hold; 1 <= K <= kMaxWidth.
bool invertReduced(int m, int K, const double* jk, const double* zt, double* inv);

// y = inv y over m entries, inv as invertReduced leaves it.
void apply(int m, const double* inv, double* y);

}  // namespace dk::gj
