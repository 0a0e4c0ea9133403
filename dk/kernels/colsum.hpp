// The running port sums r = p + Zpp i after some currents changed: r[k] +=
// scale[j] * col_j[k] for the changed columns j in order. The loop runs with
// the columns innermost, so each r[k] stays in a register while it takes all
// of them, two or four rows at a time (lanes.hpp); every element still gets
// one multiply and one add per column in the same column order as the plain
// column-by-column loop, so the sums are bit-identical to it on two and four
// lanes, and within rounding of it on the fused path.
#pragma once

namespace dk::colsum {

// r[0..len) += scale[j] * cols[which[j] * stride + k] for j = 0..count-1 in turn.
void add(int len, double* r, const double* cols, int stride, const int* which, const double* scale, int count);

}  // namespace dk::colsum
