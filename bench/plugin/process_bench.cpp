// Cost of the plug-in's process call per 256-sample block at 48 kHz, loaded
// through the project's host as a DAW loads it: percent of one core as the
// mean, the 99th-percentile and the worst block, for the default setting in
// mono and stereo, the schematic supply, the preamp tap, a continuous knob
// glide and hard drive on a slap line.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "bench/krt/slap.hpp"
#include "bench/stopwatch.hpp"
#include "plugin/paramid.hpp"
#include "tools/host/host.hpp"
#include "tools/host/setup.hpp"

namespace {

constexpr double FS = 48000;
constexpr uint32_t BLOCK = 256;

float tone(uint64_t i, float amp, double hz) {
    return float(amp * std::sin(2 * 3.141592653589793 * hz * double(i) / FS));
}

enum Case { MONO, STEREO_SAME, STEREO_DIFFERENT, SCHEMATIC, PREAMP_TAP, GLIDE, HARD_1V, HARD_5V };

struct Setup {
    uint32_t channels = 1;
    std::vector<std::pair<clap_id, double>> params;
    bool slapped = false;
};

Setup setupOf(Case c) {
    switch (c) {
        case STEREO_SAME:
        case STEREO_DIFFERENT: return {2, {}, false};
        case SCHEMATIC: return {1, {{P_SUPPLY, 1}}, false};
        case PREAMP_TAP: return {1, {{P_SIGNAL_TAP, 1}}, false};
        case HARD_1V: return {1, {{P_GAIN, 10}, {P_MASTER, 7}, {P_IN_LEVEL, 1000}}, true};
        case HARD_5V: return {1, {{P_GAIN, 10}, {P_MASTER, 7}, {P_IN_LEVEL, 5000}}, true};
        default: return {1, {}, false};
    }
}

void BM_Process(benchmark::State& st) {
    const Case c = Case(st.range(0));
    const Setup s = setupOf(c);
    static khost::Module module;
    if (!module.isOpen()) module.open(KRT_CLAP_PATH);
    khost::Instance inst(module);
    inst.create();
    if (s.channels == 2) khost::configureChannels(inst, 2);
    khost::EventList ev;
    for (const auto& [id, v] : s.params) ev.value(id, v);
    inst.flush(&ev, nullptr);
    ev.clear();
    inst.activate(FS, 1, BLOCK);
    inst.startProcessing();

    auto in = khost::Bus::floats(s.channels, BLOCK), out = khost::Bus::floats(s.channels, BLOCK);
    const std::vector<float> line = s.slapped ? slap::phrase(FS, 8.0) : std::vector<float>();
    uint64_t t = 0;
    auto fill = [&] {
        for (uint32_t i = 0; i < BLOCK; ++i) {
            const uint64_t k = t + i;
            in.f32[0][i] = s.slapped ? line[k % line.size()] : tone(k, 0.5f, 41.2) + tone(k, 0.2f, 123.6);
            if (s.channels > 1) in.f32[1][i] = c == STEREO_SAME ? in.f32[0][i] : tone(k, 0.4f, 55.0);
        }
        t += BLOCK;
    };
    double gain = 5;
    bool up = true;
    auto process = [&] {
        // Gain moved every block, back and forth between 4 and 6: the glide
        // never rests, while the drive stays near the default's.
        if (c == GLIDE) {
            gain += up ? 0.02 : -0.02;
            if (gain > 6) up = false;
            if (gain < 4) up = true;
            ev.clear();
            ev.value(P_GAIN, gain);
        }
        return inst.process(BLOCK, &in, &out, c == GLIDE ? &ev : nullptr);
    };
    for (int i = 0; i < 40; ++i) {  // past the restart and the right channel's clone
        fill();
        process();
    }
    std::vector<double> blocks;
    for (auto _ : st) {
        st.PauseTiming();
        fill();
        st.ResumeTiming();
        const bench::Stopwatch w;
        process();
        blocks.push_back(w.seconds());
        benchmark::DoNotOptimize(out.f32[0][0]);
    }
    // CPU time per block over the block's duration.
    const double dur = BLOCK / FS;
    double sum = 0;
    for (double b : blocks) sum += b;
    std::sort(blocks.begin(), blocks.end());
    st.counters["core_pct"] = 100 * sum / double(blocks.size()) / dur;
    st.counters["p99_pct"] = 100 * blocks[std::min(blocks.size() - 1, blocks.size() * 99 / 100)] / dur;
    st.counters["worst_pct"] = 100 * blocks.back() / dur;
}
BENCHMARK(BM_Process)
    ->Arg(MONO)
    ->Arg(STEREO_SAME)
    ->Arg(STEREO_DIFFERENT)
    ->Arg(SCHEMATIC)
    ->Arg(PREAMP_TAP)
    ->Arg(GLIDE)
    ->Arg(HARD_1V)
    ->Arg(HARD_5V)
    ->ArgNames({"case"})
    ->MinTime(2.0);

}  // namespace
