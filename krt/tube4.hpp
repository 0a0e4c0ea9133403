// Four triodes of one kind, or four 6550 groups, evaluated at once on AVX2:
// the laws of krt/dev/ over LaneMath (krt/math_lanes.hpp), whose lanes do the
// one-sample fast operations in their order and so give krt::devFn's bits.
// Call only where the processor has AVX2 (dk::lanes::fused()).
#pragma once

#include <cstdint>

namespace krt::quad {

// Per lane n: a device's port currents i[r][n] and its row-major Jacobian
// J[r np + c][n], np = 2 for a triode and 3 for a 6550 group.
struct Lanes {
    double i[3][4], J[9][4];
};

// DEV_12AX7 or DEV_12AU7, the triode of lane n with its grid-cathode voltage
// at v[port[n]] and its plate-cathode voltage after it. Returns a mask of the
// lanes whose results mean nothing (bit n for lane n): a voltage that is not
// finite, or an argument where the scalar law would leave the fast exp and
// log; the caller evaluates those with the scalar law.
int triodes(uint32_t type, const double* v, const int* port, Lanes& out);

// DEV_6550 groups in the same way: lane n with its three ports from
// v[port[n]] and its tube count k[n].
int power(const double* v, const int* port, const double* k, Lanes& out);

}  // namespace krt::quad
