// The device laws (krt/dev/) over the C library's exp, log, log1p and pow
// (krt::LibmMath): the yardstick the fast evaluation in krt/tube.cpp is
// tested and timed against. Not for the audio path.
#pragma once

#include "dk/net.hpp"

namespace krt {

// Same interface and laws as krt::devFn.
void devFnRef(const dk::Dev& dev, const double* v, double* i, double* J);

}  // namespace krt
