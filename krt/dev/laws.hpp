// Every device kind's law by dk::Dev::type, over a one-sample math of
// krt/math.hpp: the fast evaluation (krt/tube.cpp) and the libm yardstick
// (krt/tube_ref.cpp) route here alike.
#pragma once

#include "dk/net.hpp"
#include "krt/dev/diode.hpp"
#include "krt/dev/power.hpp"
#include "krt/dev/triode.hpp"
#include "krt/tube.hpp"

namespace krt {

template <class M>
KRT_LAW void deviceLaw(M& m, const dk::Dev& dev, const double* v, double* i, double* J) {
    switch (dev.type) {
        case DEV_12AX7: triode12AX7(m, v, i, J); break;
        case DEV_12AU7: triode12AU7(m, v, i, J); break;
        case DEV_6550: group6550(m, v, dev.k, i, J); break;
        case DEV_CORE: coreLaw(dev, v, i, J); break;
        default: diodeLaw<M>(dev.type, v, i, J); break;
    }
}

}  // namespace krt
