// The math functions a device law is written over: FastMath, the audio
// path's table-driven exp and log (krt/fastmath.hpp), or LibmMath, the C
// library's, for the yardstick the fast laws are tested against.
#pragma once

#include <cmath>

#include "krt/fastmath.hpp"

namespace krt {

struct FastMath {
    static double exp(double x) { return fm::exp(x); }
    static double log(double x) { return fm::log(x); }
};

struct LibmMath {
    static double exp(double x) { return std::exp(x); }
    static double log(double x) { return std::log(x); }
};

}  // namespace krt
