// Flush-to-zero and denormals-are-zero for the scope of one call or thread:
// denormal arithmetic in the network's decaying states would cost far more
// than it could ever be heard.
#pragma once

#include <xmmintrin.h>

class FtzScope {
public:
    FtzScope() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | 0x8040); }  // [any]
    ~FtzScope() { _mm_setcsr(saved_); }                                 // [any]
    FtzScope(const FtzScope&) = delete;
    FtzScope& operator=(const FtzScope&) = delete;

private:
    unsigned saved_;
};
