// The amplifier's nonlinear devices: one device function for every kind.
#pragma once

#include <cstdint>

#include "dk/net.hpp"

namespace krt {

// Values of dk::Dev::type. Kind 3 and anything above 6 evaluate as DEV_DIODE.
inline constexpr uint32_t DEV_12AX7 = 0;  // ports (g,k), (p,k)
inline constexpr uint32_t DEV_12AU7 = 1;  // ports (g,k), (p,k)
inline constexpr uint32_t DEV_6550 = 2;   // ports (g1,k), (g2,k), (a,k); three tubes, scaled by k
inline constexpr uint32_t DEV_CORE = 4;   // port across the primary; dyn
inline constexpr uint32_t DEV_DIODE = 5;  // port (anode, cathode): clamp diode
inline constexpr uint32_t DEV_RECT = 6;   // port (anode, cathode): rectifier

// Output transformer core: L0 (H, scales the saturation current), PHIS (V s,
// saturation flux), ETA (weight of the hysteresis stops).
inline constexpr double OT_SAT[3] = {30, 6, 0.15};

// dk::DevFn of every kind above: currents i and row-major Jacobian J at the
// port voltages v. Pure; allocates nothing.
void devFn(const dk::Dev& dev, const double* v, double* i, double* J);

// dk::LimFn of every kind above: keeps the diodes' Newton steps and
// predictions from jumping far up their exponentials.
void devLim(const dk::Dev& dev, const double* vOld, double* vNew);

}  // namespace krt
