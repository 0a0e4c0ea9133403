// The diode kinds (DEV_DIODE, DEV_RECT) in one place: their junctions'
// constants, their law over a math of krt/math.hpp (one sample on the fast
// functions of the audio path, or the C library's for the yardstick) and the
// junction limiting of their Newton steps. One port (anode, cathode).
#pragma once

#include <cmath>
#include <cstdint>

#include "krt/tube.hpp"

namespace krt {

// A diode kind's junction: saturation current is (A) and emission
// coefficient times thermal voltage nvt (V), which its law, its libm
// yardstick and its limiter share.
struct Junction {
    double is;
    double nvt;
};
inline constexpr Junction CLAMP_JUNCTION{2e-9, 0.049115};
inline constexpr Junction RECT_JUNCTION{7e-9, 0.09306};
inline constexpr Junction junctionOf(uint32_t type) { return type == DEV_RECT ? RECT_JUNCTION : CLAMP_JUNCTION; }

// Shockley diode continued by its tangent beyond x = 40 so that a large
// forward voltage gives a large but finite current.
template <class M>
void diodeLaw(uint32_t type, const double* v, double* i, double* J) {
    const double is = junctionOf(type).is;
    const double nvt = junctionOf(type).nvt;
    const double x = v[0] / nvt;
    if (x <= 40) {
        const double e = M::exp(x);
        i[0] = is * (e - 1);
        J[0] = is * e / nvt;
    } else {
        constexpr double E40 = 2.3538526683702e17;
        i[0] = is * ((x + 1 - 40) * E40 - 1);
        J[0] = is * E40 / nvt;
    }
}

// A junction's voltage may rise by a few thermal voltages per step once it
// conducts: past that the exponential's tangent says nothing about where the
// solution is. vcrit = nvt ln(nvt / (sqrt 2 is)) is where the curve turns.
inline double junctionLimit(double vNew, double vOld, double is, double nvt) {
    if (std::fabs(vNew - vOld) <= 2 * nvt) return vNew;
    const double vcrit = nvt * std::log(nvt / (1.4142135623730951 * is));
    if (vNew <= vcrit) return vNew;
    if (vOld > 0) {
        const double arg = 1 + (vNew - vOld) / nvt;
        return arg > 0 ? vOld + nvt * std::log(arg) : vcrit;
    }
    return nvt * std::log(vNew / nvt);
}

// The junction limiting of a diode kind's one port.
inline void diodeLimit(uint32_t type, const double* vOld, double* vNew) {
    const Junction jn = junctionOf(type);
    vNew[0] = junctionLimit(vNew[0], vOld[0], jn.is, jn.nvt);
}

}  // namespace krt
