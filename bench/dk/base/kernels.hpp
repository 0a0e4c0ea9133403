// The baseline kernels (see README.md), under namespace base.
#pragma once

#include <vector>

#include "dk/sys.hpp"

namespace base {

bool luAny(int n, double* A, int* piv);
void lusAny(int n, const double* A, const int* piv, double* b);
bool solveAny(int n, double* A, double* b);
// Csr::apply as it was, on the same panel layout; dd is a copy of m.dd in
// an ordinary vector, aligned as it was then.
void apply(const dk::Sys::Csr& m, const std::vector<double>& dd, const double* x, double* y);

}  // namespace base
