// Seconds a call took: the thread's CPU time, so that other processes' work
// on a shared machine does not count, but never more than the wall time
// (a virtual machine's CPU clock now and then jumps by a tenth of a second).
#pragma once

#include <time.h>

#include <algorithm>

namespace bench {

inline double clockAt(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

struct Stopwatch {
    double cpu0 = clockAt(CLOCK_THREAD_CPUTIME_ID), wall0 = clockAt(CLOCK_MONOTONIC);
    double seconds() const {
        return std::min(clockAt(CLOCK_THREAD_CPUTIME_ID) - cpu0, clockAt(CLOCK_MONOTONIC) - wall0);
    }
};

}  // namespace bench
