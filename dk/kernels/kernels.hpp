// The engine's dense kernels, as the algorithm above them sees them: small
// LU factorisations and solves, Newton-matrix assembly, sums of scaled
// columns and the dense map products. Each comes in a two-lane, a four-lane and a fused multiply-add
// form (lanes.hpp), chosen once at start-up from the processor's features;
// what depends on that choice outside the kernels asks here. The reduced
// matrices' explicit inverses (gauss_jordan.hpp) come on eight lanes only.
#pragma once

#include "dk/kernels/assemble.hpp"
#include "dk/kernels/colsum.hpp"
#include "dk/kernels/fused.hpp"
#include "dk/kernels/gauss_jordan.hpp"
#include "dk/kernels/lanes.hpp"
#include "dk/kernels/linalg.hpp"
#include "dk/kernels/panels.hpp"

namespace dk::kernels {

// Whether the blocked solve of the fused path serves a system of n rows.
inline bool fusedSolve(int n) { return n >= fused::kMinSize && n <= fused::kMaxSize && lanes::fused(); }

// Whether device laws should run four of a kind at once: on the fused path,
// where four lanes of AVX2 carry them; elsewhere one by one is as fast.
inline bool deviceLanes() { return lanes::fused(); }

}  // namespace dk::kernels
