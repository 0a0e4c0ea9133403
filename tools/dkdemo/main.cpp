// dk-demo: the engine on its own. A diode clipper (source, series resistor,
// anti-parallel diodes, capacitor) is compiled at 48 kHz and driven by a
// 1 kHz sine at several levels; the table shows how the diodes limit the
// output, and the last lines how fast the runner steps it.
#include <chrono>
#include <cmath>
#include <cstdio>

#include "dk/compiler.hpp"
#include "dk/runner.hpp"

namespace {

const double kFs = 48000;
const double kTwoPi = 6.283185307179586;

// Small-signal silicon diode pair: i = Is (exp(v/nVt) - exp(-v/nVt)). The
// exponential continues linearly beyond 30 nVt so that a Newton trial point
// far up the curve cannot overflow.
double expLim(double x) { return x < 30 ? std::exp(x) : std::exp(30.0) * (1 + x - 30); }
double expLimSlope(double x) { return std::exp(x < 30 ? x : 30.0); }

void diodePair(const dk::Dev&, const double* v, double* i, double* J) {
    const double is = 2.52e-9, nvt = 1.752 * 0.02585;
    const double x = v[0] / nvt;
    i[0] = is * (expLim(x) - expLim(-x));
    J[0] = is / nvt * (expLimSlope(x) + expLimSlope(-x));
}

dk::Net clipper() {
    dk::Net n;
    n.src("in", 10, 0);
    n.r("in", "out", 2200);
    n.c("out", "0", 10e-9);
    n.port("out", "0");
    n.out("out", "0");
    return n;
}

struct Level {
    double rms = 0, peak = 0;
    void add(double s) {
        rms += s * s;
        peak = std::max(peak, std::fabs(s));
    }
    double finish(long n) { return rms = std::sqrt(rms / static_cast<double>(n)); }
};

}  // namespace

int main() {
    dk::Compiler compiler;
    const dk::Sys sys = compiler.compile(clipper(), kFs);
    if (!sys.ok) {
        std::puts("dk-demo: the clipper did not compile");
        return 1;
    }
    dk::Runner run;
    run.fn = diodePair;
    dk::Dev d;
    d.np = 1;
    run.devs = {d};
    run.set(sys);

    std::puts("dk-demo: diode clipper at 48 kHz, 1 kHz sine, 0.5 s per level");
    std::puts("  in peak   in rms  out peak  out rms   gain dB");
    const double peaks[] = {0.05, 0.2, 0.5, 1, 2, 5, 10};
    const long perLevel = static_cast<long>(kFs / 2), skip = static_cast<long>(kFs / 100);
    long samples = 0, iters = 0;
    double seconds = 0;
    for (double amp : peaks) {
        Level in, out;
        const auto t0 = std::chrono::steady_clock::now();
        for (long k = 0; k < perLevel; ++k) {
            const double u = amp * std::sin(kTwoPi * 1000 * static_cast<double>(k) / kFs);
            double y;
            run.step(&u, &y);
            iters += run.iters;
            if (k < skip) continue;  // let the previous level's state fade
            in.add(u);
            out.add(y);
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        samples += perLevel;
        in.finish(perLevel - skip);
        out.finish(perLevel - skip);
        std::printf("  %7.3f  %7.3f  %8.3f  %7.3f  %8.2f\n", in.peak, in.rms, out.peak, out.rms,
                    20 * std::log10(out.rms / in.rms));
    }
    const double rate = static_cast<double>(samples) / seconds;
    std::printf(
        "speed: %.3g samples/s = %.0fx real time at 48 kHz; %.2f Newton updates per sample, %d failed samples\n",
        rate, rate / kFs, static_cast<double>(iters) / static_cast<double>(samples), run.fails);
    return run.fails == 0 ? 0 : 1;
}
