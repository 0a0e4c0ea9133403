// What follows every load that writes parameters from the main thread (a
// state, a preset): the audio thread is told, a new configuration gets its
// rebuild, and the host rescans the values when any of them changed.
#pragma once

#include "plugin/plugin.hpp"

// The 22 parameter values as they are now.
void readParams(const Plugin* p, double out[NPARAM]);  // [any]
// Call after the load with the values read before it.
void afterLoad(Plugin* p, const double before[NPARAM]);  // [main]
