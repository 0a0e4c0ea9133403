/*
 * Detects AVX at start-up and limits the width switch to it.
 */
#include "dk/lanes.hpp"

namespace dk::lanes {

namespace {

bool detect() {
#if defined(__SSE2__) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx");
#else
    return false;
#endif
}

const bool kHasAvx = detect();

}  // namespace

// Must stay below kHasAvx, because initialisation here follows definition order.
bool detail::wideOn = kHasAvx;

void setWide(bool on) { detail::wideOn = on && kHasAvx; }

}  // namespace dk::lanes
