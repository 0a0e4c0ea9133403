// A device of one tube law with its port count, for evaluating the law alone.
#pragma once

#include <cstdint>

#include "dk/net.hpp"
#include "krt/tube.hpp"

namespace ktest {

inline dk::Dev device(uint32_t type, double k = 1) {
    dk::Dev d;
    d.type = type;
    d.np = type == krt::DEV_6550 ? 3 : (type == krt::DEV_12AX7 || type == krt::DEV_12AU7) ? 2 : 1;
    d.k = k;
    return d;
}

}  // namespace ktest
