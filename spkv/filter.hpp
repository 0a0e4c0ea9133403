// Estimated closed-box bass cabinet: the pressure response of a voltage-driven
// driver (third order), optional cone break-up low-pass, optional high-pass and
// peaking sections, normalised to unity gain at 1 kHz (at a quarter of the
// rate below 4 kHz). Designed off the audio thread; the per-sample helpers
// below are what the processor runs.
#pragma once

#include <array>
#include <complex>
#include <vector>

namespace spkv {

// One section in transposed direct form II. order 0 passes its input.
struct IIR {
    int order = 0;  // 0..4
    double b[5] = {};
    double a[5] = {1, 0, 0, 0, 0};
    double z[5] = {};
};

struct Params {
    double re = 6.3;    // voice-coil resistance, ohms
    double le = 0.001;  // voice-coil inductance, henries
    double r2 = 20;     // resistance across le, ohms
    double fres = 40;   // free-air resonance, Hz
    double qms = 5;
    double qes = 0.55;
    double vas = 280;    // compliance volume, same unit as vb
    double vb = 85;      // box volume; <= 0: no box
    double lpHz = 3000;  // <= 0: off
    double lpQ = 0.7;
    std::vector<std::array<double, 3>> peaks;  // {centre Hz, Q, gain dB}
    double hpHz = 0;                           // <= 0: off
    double hpQ = 0.7;
};

struct Filter {
    IIR drv;
    IIR lp;
    IIR hp;
    std::vector<IIR> extra;
    double gain = 1;
    Params p;
    double fs = 48000;

    // Recomputes every section and gain for sampleRate and clears all states.
    void design(const Params& params, double sampleRate);
    // Clears the state of every section.
    void clear();
    // gain times the product of the active sections at hz (no state involved).
    std::complex<double> response(double hz) const;

    // One sample through drv, lp, hp and the extra sections, without gain.
    double cascade(double x);
    // One sample of the filter's output: gain * cascade(x).
    double run(double x) { return gain * cascade(x); }
};

// Second-order bilinear transform, s = 2 fs (1 - z^-1) / (1 + z^-1), no prewarp.
// num/den: analog c0 + c1 s + c2 s^2; b/a: digital in powers of z^-1, a[0] = 1.
void bilinear(const double num[3], const double den[3], double sampleRate, double b[3], double a[3]);

// Transfer function of one section at z^-1 = zInv (1 for order 0).
std::complex<double> sectionResponse(const IIR& s, std::complex<double> zInv);

// One sample through one section.
inline double run(IIR& s, double x) {
    const int n = s.order;
    if (n <= 0) return x;
    const double y = s.b[0] * x + s.z[0];
    for (int i = 0; i < n - 1; ++i) s.z[i] = s.b[i + 1] * x + s.z[i + 1] - s.a[i + 1] * y;
    s.z[n - 1] = s.b[n] * x - s.a[n] * y;
    return y;
}

inline double Filter::cascade(double x) {
    double y = spkv::run(hp, spkv::run(lp, spkv::run(drv, x)));
    for (IIR& s : extra) y = spkv::run(s, y);
    return y;
}

}  // namespace spkv
