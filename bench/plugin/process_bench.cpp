// Cost of the plug-in's process call per 256-sample block at 48 kHz with the
// default settings, loaded through the project's host as a DAW loads it:
// percent of one core, and the stereo cases as a ratio to mono.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cmath>
#include <memory>
#include <vector>

#include "tools/host/host.hpp"

namespace {

constexpr double FS = 48000;
constexpr uint32_t BLOCK = 256;

khost::Instance& instance() {
    static khost::Module module;
    static std::unique_ptr<khost::Instance> inst;
    if (!inst) {
        module.open(KRT_CLAP_PATH);
        inst = std::make_unique<khost::Instance>(module);
        inst->create();
        inst->activate(FS, 1, BLOCK);
        inst->startProcessing();
    }
    return *inst;
}

// CPU time of this thread: the machine is shared, so wall time would count
// other processes' work against the plug-in.
double threadCpu() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

float tone(uint64_t i, float amp, double hz) {
    return float(amp * std::sin(2 * 3.141592653589793 * hz * double(i) / FS));
}

enum Layout { MONO, STEREO_SAME, STEREO_DIFFERENT };

void BM_Process(benchmark::State& st) {
    const Layout layout = Layout(st.range(0));
    khost::Instance& inst = instance();
    const uint32_t ch = layout == MONO ? 1 : 2;
    auto in = khost::Bus::floats(ch, BLOCK), out = khost::Bus::floats(ch, BLOCK);
    uint64_t t = 0;
    auto fill = [&] {
        for (uint32_t i = 0; i < BLOCK; ++i) {
            in.f32[0][i] = tone(t + i, 0.5f, 41.2) + tone(t + i, 0.2f, 123.6);
            if (ch > 1)
                in.f32[1][i] = layout == STEREO_SAME ? in.f32[0][i] : tone(t + i, 0.4f, 55.0);
        }
        t += BLOCK;
    };
    for (int i = 0; i < 40; ++i) {  // past the restart and the right channel's clone
        fill();
        inst.process(BLOCK, &in, &out);
    }
    double cpu = 0;
    for (auto _ : st) {
        st.PauseTiming();
        fill();
        st.ResumeTiming();
        double c0 = threadCpu();
        inst.process(BLOCK, &in, &out);
        cpu += threadCpu() - c0;
        benchmark::DoNotOptimize(out.f32[0][0]);
    }
    // CPU time per block over the block's duration.
    double perBlock = cpu / double(st.iterations());
    st.counters["core_pct"] = 100 * perBlock / (BLOCK / FS);
    st.counters["realtime_x"] = (BLOCK / FS) / perBlock;
}
BENCHMARK(BM_Process)->Arg(MONO)->Arg(STEREO_SAME)->Arg(STEREO_DIFFERENT)->ArgNames({"layout"})
    ->MinTime(1.0);

}  // namespace
