// How long a test waits for background work (builders, plot jobs) before it
// calls the work lost, or lets a cancel-and-join take. Instrumented builds
// run many times slower (under ThreadSanitizer a settle takes minutes), so
// KRT_TEST_TIME_SCALE stretches every such limit; it never shortens one.
#pragma once

#include <chrono>
#include <cstdlib>

namespace ktest {

inline std::chrono::steady_clock::duration deadline(std::chrono::seconds base) {
    const char* s = std::getenv("KRT_TEST_TIME_SCALE");
    double k = s ? std::atof(s) : 1;
    if (!(k >= 1)) k = 1;
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(base * k);
}

}  // namespace ktest
