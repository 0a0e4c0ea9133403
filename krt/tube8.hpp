// Eight triodes of one kind, or eight 6550 groups, evaluated at once on
// AVX-512: the laws of krt/dev/ over LaneMath (krt/math_lanes.hpp), whose
// lanes do the one-sample fast operations in their order and so give
// krt::devFn's bits. They serve the two channels of a stereo pair, which
// fill eight lanes where one channel fills four. Call only where
// dk::lanes::eight() holds.
#pragma once

#include <cstdint>

namespace krt::octo {

// Per lane n: a device's port currents i[r][n] and its row-major Jacobian
// J[r np + c][n], np = 2 for a triode and 3 for a 6550 group.
struct Lanes {
    double i[3][8], J[9][8];
};

// DEV_12AX7 or DEV_12AU7, the triode of lane n with its grid-cathode voltage
// at at[n][0] and its plate-cathode voltage at at[n][1]. Returns a mask of
// the lanes whose results mean nothing (bit n for lane n), as
// quad::triodes does; the caller evaluates those with the scalar law.
int triodes(uint32_t type, const double* const* at, Lanes& out);

// DEV_6550 groups in the same way: lane n with its three ports from at[n]
// and its tube count k[n].
int power(const double* const* at, const double* k, Lanes& out);

}  // namespace krt::octo
