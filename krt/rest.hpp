// How a core came to rest, for benchmarks and tests that report it: the
// cycles run at the capped rate and at the core's own, and the change over
// the last cycle run.
#pragma once

#include <atomic>

#include "krt/core.hpp"

namespace krt {

struct RestLog {
    int cappedCycles = 0;
    int hostCycles = 0;
    double change = 0;  // volts, largest at any node over the last cycle
};

// [builder] Core::settleToRest, filling log when it is not null.
bool toRest(Core& c, const std::atomic<bool>* cancel, RestLog* log);

}  // namespace krt
