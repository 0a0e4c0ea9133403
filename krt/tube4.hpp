// Four triodes of one kind, or four 6550 groups, evaluated at once on AVX2, each lane with the
// operations of its scalar law (tube.cpp) in their order, so each gives that
// law's bits. Call only where the processor has AVX2 (dk::lanes::fused()).
#pragma once

#include <cstdint>

namespace krt::quad {

// Per lane: the grid current and its slope, the plate current and its slopes
// to the grid and plate voltages.
struct Lanes {
    double ig[4], dig[4], ip[4], dipG[4], dipP[4];
};

// DEV_12AX7 or DEV_12AU7, the triode of lane n with its grid-cathode voltage
// at v[port[n]] and its plate-cathode voltage after it. Returns a mask of the
// lanes whose results mean nothing (bit n for lane n): a voltage that is not
// finite, or an argument where the scalar law would leave the fast exp and
// log; the caller evaluates those with the scalar law.
int triodes(uint32_t type, const double* v, const int* port, Lanes& out);

// Per lane: a 6550 group's three port currents and its row-major 3 x 3
// Jacobian.
struct Power {
    double i[3][4], J[9][4];
};

// DEV_6550 groups in the same way: lane n with its ports from v[port[n]] and
// its tube count k[n].
int power(const double* v, const int* port, const double* k, Power& out);

}  // namespace krt::quad
