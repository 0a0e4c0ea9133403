// Dense map products y = M x over the packed layout of a dense map: M's
// rows in panels of four, panel p holding rows 4p..4p+3 with column c's four
// entries at dd[(p ncols + c) 4 + r % 4] (the last panel padded with 0).
// Two lanes with SSE2, four with AVX, or fused multiply-add (lanes.hpp): the
// first two multiply, then add, in column order, exactly the plain loop's
// arithmetic per row; the fused form splits each sum over chains and agrees
// with it to rounding.
#pragma once

namespace dk::panels {

// y[0..n) = M x for the n x nc map packed in dd.
void product(const double* dd, int n, int nc, const double* x, double* y);

}  // namespace dk::panels
