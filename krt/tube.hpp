// The amplifier's nonlinear devices: one device function for every kind.
#pragma once

#include <cstdint>

#include "dk/net.hpp"

namespace krt {

// The device kinds, the values of dk::Dev::type. Kind 3 and anything above
// 6 evaluate as DEV_DIODE.
enum DevKind : uint32_t {
    DEV_12AX7 = 0,  // ports (g,k), (p,k)
    DEV_12AU7 = 1,  // ports (g,k), (p,k)
    DEV_6550 = 2,   // ports (g1,k), (g2,k), (a,k); three tubes, scaled by k
    DEV_CORE = 4,   // port across the primary; dyn
    DEV_DIODE = 5,  // port (anode, cathode): clamp diode
    DEV_RECT = 6,   // port (anode, cathode): rectifier
};

// Output transformer core: L0 (H, scales the saturation current), PHIS (V s,
// saturation flux), ETA (weight of the hysteresis stops).
inline constexpr double OT_SAT[3] = {30, 6, 0.15};

// The output transformer core's law (DEV_CORE), which has no exp or log: the
// fast evaluation and the libm yardstick share it.
void coreLaw(const dk::Dev& dev, const double* v, double* i, double* J);

// dk::DevFn of every kind above: currents i and row-major Jacobian J at the
// port voltages v. Pure; allocates nothing.
void devFn(const dk::Dev& dev, const double* v, double* i, double* J);

// dk::BatchFn of every kind above: the same currents and Jacobians, bit for
// bit, with the triodes and the 6550 groups four of a kind at a time on AVX2.
void devBatch(const dk::Dev* devs, const int* which, int count, const double* v, double* i, double* J16);

// dk::BatchPairFn of the same: two networks' devices as devBatch evaluates
// each's, bit for bit, a kind's devices from both sharing the lanes.
void devBatchPair(const dk::DevSet& a, const dk::DevSet& b);

// dk::LimFn of every kind above: keeps the diodes' Newton steps and
// predictions from jumping far up their exponentials, and the 6550 plates'
// from jumping down through their knee.
void devLim(const dk::Dev& dev, const double* vOld, double* vNew);

}  // namespace krt
