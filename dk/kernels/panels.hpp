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

// y0 = M x0 and y1 = M x1, each bit for bit as product gives it: the two
// products of a stereo pair, whose channels share their maps. On the fused
// path, where the processor has eight-lane AVX-512, one pass serves both:
// a panel's four rows fill lanes 0-3 for x0 and lanes 4-7 for x1, each lane
// with the fused path's own multiply-adds and chains, so that one eight-lane
// multiply-add does the work of two. Elsewhere, the two products in turn.
void product2(const double* dd, int n, int nc, const double* x0, const double* x1, double* y0, double* y1);

}  // namespace dk::panels
