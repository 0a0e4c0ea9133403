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
bool gWide = kHasAvx;

}  // namespace

bool wide() { return gWide; }

void setWide(bool on) { gWide = on && kHasAvx; }

}  // namespace dk::lanes
