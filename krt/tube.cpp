// The device functions of the audio path: every kind's law (krt/dev/) over
// the fast math, one device at a time.
#include "krt/tube.hpp"

#include "krt/dev/diode.hpp"
#include "krt/dev/laws.hpp"
#include "krt/dev/power.hpp"
#include "krt/math.hpp"

namespace krt {

// Output transformer core: saturation (PHI/PHIS)^6 on top of the linear
// primary inductance, plus play-operator stops for hysteresis. The flux of
// this sample is the trapezoidal integral; the runner commits the states.
void coreLaw(const dk::Dev& dev, const double* v, double* i, double* J) {
    const double* par = dev.par ? dev.par : OT_SAT;
    const double L0 = par[0], PHIS = par[1], ETA = par[2];
    const double phi = (v[0] + dev.vPrev) * dev.halfT + dev.flux;
    const double r = phi / PHIS;
    const double r2 = r * r;
    const double h = r2 * r2 * r2;
    double I = (phi / L0) * h;
    double S = 7 * h / L0;
    const int n = dev.ns < 8 ? dev.ns : 8;
    if (n > 0) {
        const double c = 0.5 * ETA / 1.5 / L0;
        I -= n * c * phi;
        S -= n * c;
        const double dphi = phi - dev.flux;
        for (int s = 0; s < n; ++s) {
            const double y = dev.s[s] + dphi;
            const double lim = dev.lim[s];
            if (y > lim) {
                I += c * lim;
            } else if (y < -lim) {
                I += -c * lim;
            } else {
                I += c * y;
                S += c;
            }
        }
    }
    i[0] = I;
    J[0] = S * dev.halfT;
}

void devLim(const dk::Dev& dev, const double* vOld, double* vNew) {
    if (dev.type == DEV_6550) {
        plateLimit(vOld, vNew);
        return;
    }
    if (dev.type == DEV_12AX7 || dev.type == DEV_12AU7 || dev.type == DEV_CORE) return;
    diodeLimit(dev.type, vOld, vNew);
}

void devFn(const dk::Dev& dev, const double* v, double* i, double* J) {
    FastMath m;
    deviceLaw(m, dev, v, i, J);
}

}  // namespace krt
