// Runner::step on a ten-stage ladder of triode-like two-port devices (20
// nonlinear ports), as the amplifier runs it, with the default options as
// the baseline.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "dk/compiler.hpp"
#include "dk/runner.hpp"

namespace {

const double kFs = 48000;
const int kStages = 10;

double softplus(double x) { return x > 0 ? x + std::log1p(std::exp(-x)) : std::log1p(std::exp(x)); }
double sigmoid(double x) { return 1 / (1 + std::exp(-x)); }

// Port 0 grid-cathode, port 1 plate-cathode: a smooth 3/2-power plate law
// that fades out below 0 V on the plate, and a soft grid diode.
void triode(const dk::Dev& d, const double* v, double* i, double* J) {
    const double mu = 100, s = 0.1, K = d.k, sg = 0.05, ig = 2e-5;
    const double e = v[0] + v[1] / mu;
    const double sp = s * softplus(e / s);
    const double law = K * sp * std::sqrt(sp);
    const double slope = 1.5 * K * std::sqrt(sp) * sigmoid(e / s);
    const double gate = sigmoid(v[1] / 2), gateSlope = 0.5 * gate * (1 - gate);
    i[0] = ig * sg * softplus(v[0] / sg);
    i[1] = law * gate;
    J[0] = ig * sigmoid(v[0] / sg);
    J[1] = 0;
    J[2] = slope * gate;
    J[3] = slope / mu * gate + law * gateSlope;
}

dk::Net ladder() {
    dk::Net n;
    n.src("in", 1000, 0);
    std::string prev = "in";
    for (int k = 0; k < kStages; ++k) {
        std::string g = "g", p = "p";
        g += std::to_string(k);
        p += std::to_string(k);
        // Coupling capacitor into a 1:31 divider keeps the stage gain near 2,
        // so the drive clips a few stages rather than amplifying drift.
        std::string a = "a";
        a += std::to_string(k);
        n.c(prev, a, 22e-9);
        n.r(a, g, 1e6);
        n.r(g, "0", 33e3);
        n.port(g, "0");
        n.port(p, "0");
        n.src(p, 100e3, 1);  // plate load to a stiff supply, so stages do not couple through it
        n.c(p, "0", 100e-12);
        prev = p;
    }
    n.r(prev, "0", 470e3);
    n.out(prev, "0");
    return n;
}

dk::Runner makeRunner(bool ampOptions) {
    dk::Runner run;
    run.fn = triode;
    for (int k = 0; k < kStages; ++k) {
        dk::Dev d;
        d.port0 = 2 * k;
        d.np = 2;
        d.k = 5e-4;
        run.devs.push_back(d);
        run.groupOf.push_back(k / 2);
    }
    if (ampOptions) {
        run.opt.lu = true;
        run.opt.jointLS = true;
        run.opt.ratio = 0.1;
    }
    run.set(dk::Compiler().compile(ladder(), kFs));
    double u[2] = {0, 250}, y;
    for (int k = 0; k < 9600; ++k) run.step(u, &y);  // settle the operating point
    return run;
}

void runnerStep(benchmark::State& state) {
    dk::Runner run = makeRunner(state.range(0) != 0);
    const double w = 6.283185307179586 * 1000 / kFs;
    double u[2] = {0, 250}, y = 0;
    long k = 0, iters = 0, maxIters = 0;
    const int fails0 = run.fails;
    for (auto _ : state) {
        u[0] = 2.0 * std::sin(w * static_cast<double>(k++));
        run.step(u, &y);
        iters += run.iters;
        if (run.iters > maxIters) maxIters = run.iters;
        benchmark::DoNotOptimize(y);
    }
    state.counters["iters_mean"] = static_cast<double>(iters) / static_cast<double>(k);
    state.counters["iters_max"] = static_cast<double>(maxIters);
    state.counters["fails"] = run.fails - fails0;
    state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(k) / kFs, benchmark::Counter::kIsRate);
    state.SetLabel(state.range(0) ? "lu+jointLS" : "defaults");
}

}  // namespace

BENCHMARK(runnerStep)->Arg(1)->Arg(0);
