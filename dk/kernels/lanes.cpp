/*
 * Probes the processor once during static initialisation; the result caps the shared path that
 * setPath changes and kernels read.
 */
#include "dk/kernels/lanes.hpp"

namespace dk::lanes {

namespace {

Path detect() {
#if defined(__SSE2__) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return Path::Fused;
    if (__builtin_cpu_supports("avx")) return Path::Wide;
#endif
    return Path::Narrow;
}

const Path kBest = detect();

bool detectEight() {
#if defined(__SSE2__) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq");
#else
    return false;
#endif
}

const bool kEight = detectEight();

}  // namespace

// Must stay below kBest, which it copies; zero, hence Narrow, until then.
Path detail::active = kBest;

Path best() { return kBest; }

// Independent of the active path, so product2 tests fused() too.
bool eight() { return kEight; }

Path setPath(Path p) {
    // Needs Path's enumerators in ascending order: if kBest is Wide (1), Fused (2) yields Wide.
    detail::active = static_cast<int>(p) <= static_cast<int>(kBest) ? p : kBest;
    return detail::active;
}

void setWide(bool on) { setPath(on ? Path::Wide : Path::Narrow); }

}  // namespace dk::lanes
