// Two runners of one system stepped together, as the two channels of a
// stereo pair are: each map product runs for both while its matrix is in the
// nearest cache, and the devices of both are evaluated in one pass. Each
// runner's Newton solve stays its own, and each computes exactly what its
// own step would.
#pragma once

#include "dk/net.hpp"
#include "dk/runner.hpp"
#include "dk/sys.hpp"

namespace dk {

// Whether a and b multiply by the same maps, bit for bit, so that stepPair
// may step runners of them together.
bool sameMaps(const Sys& a, const Sys& b);

// One sample of a and of b, the same as a.step(inA, outA, outs) and
// b.step(inB, outB, outs). batch evaluates both device lists as a's and b's
// own batch would each (or nullptr: each runner evaluates its own). Needs
// sameMaps(a.sys, b.sys); allocates nothing and never throws.
void stepPair(Runner& a, Runner& b, const double* inA, const double* inB, double* outA, double* outB, int outs,
              BatchPairFn batch);

}  // namespace dk
