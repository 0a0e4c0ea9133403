// The modal form of a linear recursion x[n+1] = F x[n] + ..., built off the
// audio thread: a real eigen-decomposition and a dense inverse, both
// allocating. The eigenvectors follow the layout of LAPACK's dgeev so the
// consumer reads real modes and complex pairs the same way.
#pragma once

#include <vector>

namespace dk::modes {

// Eigenvalues wr[k] + i wi[k] and right eigenvectors of the real n x n
// matrix a (row-major). A real eigenvalue's vector is column k of vr
// (column-major, n x n); a complex pair takes consecutive k, k + 1 with
// wi[k] > 0 and wi[k + 1] = -wi[k], columns k and k + 1 holding the real and
// imaginary parts of the vector for wr[k] + i wi[k]. Each vector (each pair's
// two columns together) has unit Euclidean norm. The matrix is balanced first
// (exact diagonal scaling by powers of two), so entries spanning many decades
// keep the accuracy of the small eigenvalues. False when the QR iteration does
// not converge or the input or a result is not finite.
bool eigen(int n, const double* a, std::vector<double>& wr, std::vector<double>& wi, std::vector<double>& vr);

// The inverse of the row-major n x n matrix a into inv (row-major), by LU with
// partial pivoting on a copy whose rows are scaled by powers of two to a
// common size. False when a pivot is negligible against its column (the
// matrix is singular to working precision) or an entry is not finite.
bool inverse(int n, const double* a, std::vector<double>& inv);

}  // namespace dk::modes
