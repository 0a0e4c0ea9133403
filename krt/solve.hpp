// The amplifier's choice of solver options.
#pragma once

#include "dk/options.hpp"

namespace krt {

// [any] The options the amplifier's runner solves with at the core rate
// (Hz); the preamp alone (the signal tap) has its own groups and finishes.
dk::Options solveOptions(bool preampOnly, double rate);

}  // namespace krt
