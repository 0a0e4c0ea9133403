// Cost of one device evaluation per kind over a signal swing around its
// operating point, against the plain C-library formulas run on the same points
// in the same iteration (the speedup counter is their time ratio).
#include <benchmark/benchmark.h>

#include <time.h>

#include <cmath>
#include <vector>

#include "krt/tube.hpp"
#include "krt/tube_ref.hpp"

namespace {

constexpr int POINTS = 256;

struct Load {
    dk::Dev dev;
    std::vector<double> v;  // POINTS x np port voltages
};

// Swings as the default amplifier drives them near full output: the preamp
// triode into slight grid conduction, the power group from well below its
// bias into conduction, the clamp diode across its knee, the rectifier mostly
// reverse with short forward pulses.
Load load(uint32_t type) {
    Load l;
    l.dev.type = type;
    l.dev.k = 3.12;
    l.dev.np = type == krt::DEV_6550 ? 3 : (type == krt::DEV_12AX7 || type == krt::DEV_12AU7) ? 2 : 1;
    if (type == krt::DEV_CORE) {
        l.dev.dyn = true;
        l.dev.halfT = 0.5 / 48000;
        l.dev.flux = 2.0;
        l.dev.vPrev = 120;
        l.dev.ns = 6;
        const double lim[6] = {0.25, 0.75, 1.25, 1.75, 2.25, 2.75};
        const double s[6] = {0.1, -0.5, 1.0, -1.6, 2.0, 0.3};
        for (int k = 0; k < 6; ++k) {
            l.dev.lim[k] = lim[k];
            l.dev.s[k] = s[k];
        }
    }
    for (int n = 0; n < POINTS; ++n) {
        const double s = std::sin(2 * M_PI * n / POINTS);
        switch (type) {
            case krt::DEV_12AX7: l.v.insert(l.v.end(), {-1.2 + 1.5 * s, 170 - 80 * s}); break;
            case krt::DEV_12AU7: l.v.insert(l.v.end(), {-8 + 6 * s, 200 - 60 * s}); break;
            case krt::DEV_6550: l.v.insert(l.v.end(), {-36 + 30 * s, 420 - 10 * s, 430 - 350 * s}); break;
            case krt::DEV_CORE: l.v.push_back(300 * s); break;
            case krt::DEV_DIODE: l.v.push_back(0.3 + 0.45 * s); break;
            default: l.v.push_back(-200 + 201 * s); break;
        }
    }
    return l;
}

// Thread CPU time: the machine is shared, and wall time would count the
// slices other processes take.
double cpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Independent points: calls may overlap in the processor.
template <class Fn>
double sweep(const Load& l, Fn fn) {
    double i[3], J[9], sum = 0;
    const int np = l.dev.np;
    for (int n = 0; n < POINTS; ++n) {
        fn(l.dev, l.v.data() + n * np, i, J);
        sum += i[0] + J[0];
    }
    return sum;
}

// Each point waits for the previous result, as a Newton update waits for its
// device: the latency of one evaluation.
template <class Fn>
double chain(const Load& l, Fn fn) {
    double i[3] = {}, J[9] = {}, v[3];
    const int np = l.dev.np;
    for (int n = 0; n < POINTS; ++n) {
        const double dep = (i[np - 1] + J[np * np - 1]) * 0.0;
        for (int c = 0; c < np; ++c) v[c] = l.v[n * np + c] + dep;
        fn(l.dev, v, i, J);
    }
    return i[0];
}

template <bool CHAIN>
void BM_DevFn(benchmark::State& st) {
    const Load l = load(static_cast<uint32_t>(st.range(0)));
    double fast = 0, ref = 0;
    for (auto _ : st) {
        const double t0 = cpuSeconds();
        benchmark::DoNotOptimize(CHAIN ? chain(l, krt::devFn) : sweep(l, krt::devFn));
        const double t1 = cpuSeconds();
        benchmark::DoNotOptimize(CHAIN ? chain(l, krt::devFnRef) : sweep(l, krt::devFnRef));
        const double t2 = cpuSeconds();
        fast += t1 - t0;
        ref += t2 - t1;
        st.SetIterationTime(t1 - t0);
    }
    const double evals = static_cast<double>(st.iterations()) * POINTS;
    st.counters["ns/eval"] = 1e9 * fast / evals;
    st.counters["ref ns/eval"] = 1e9 * ref / evals;
    st.counters["speedup"] = ref / fast;
}
void kinds(benchmark::internal::Benchmark* b) {
    for (uint32_t k :
         {krt::DEV_12AX7, krt::DEV_12AU7, krt::DEV_6550, krt::DEV_CORE, krt::DEV_DIODE, krt::DEV_RECT})
        b->Arg(k);
    b->ArgNames({"kind"})->UseManualTime()->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_DevFn<false>)->Name("BM_DevFnSweep")->Apply(kinds);
BENCHMARK(BM_DevFn<true>)->Name("BM_DevFnChain")->Apply(kinds);

}  // namespace

BENCHMARK_MAIN();
