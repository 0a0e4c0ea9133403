// Four triodes of one kind evaluated at once on AVX2, each lane with the
// operations of its scalar law (tube.cpp) in their order, so each gives that
// law's bits. Call only where the processor has AVX2 (dk::lanes::fused()).
#pragma once

#include <cstdint>

namespace krt::quad {

// Per lane: the port voltages in, the grid current and its slope, the plate
// current and its slopes to the grid and plate voltages out.
struct Lanes {
    double vgk[4], vpk[4];
    double ig[4], dig[4], ip[4], dipG[4], dipP[4];
};

// DEV_12AX7 or DEV_12AU7. Returns a mask of the lanes whose results mean
// nothing (bit n for lane n): a voltage that is not finite, or an argument
// where the scalar law would leave the fast exp and log; the caller
// evaluates those with the scalar law.
int triodes(uint32_t type, Lanes& q);

}  // namespace krt::quad
