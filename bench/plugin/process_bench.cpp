// Cost of the plug-in's process call per 256-sample block at 48 kHz, loaded
// through the project's host as a DAW loads it: percent of one core as the
// mean, the 99th-percentile and the worst block, for the default setting in
// mono and stereo, the schematic supply, the preamp tap, a continuous knob
// glide and hard drive on a slap line; all of them interleaved, for the
// ratios between them; the oversampling factors interleaved; and against
// another build of the plug-in.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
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

// The right channel of two that differ.
float right(uint64_t i) { return tone(i, 0.4f, 55.0); }

enum Case {
    MONO,
    STEREO_SAME,
    STEREO_DIFFERENT,
    SCHEMATIC,
    PREAMP_TAP,
    GLIDE,
    HARD_1V,
    HARD_5V,
    MONO_2X,
    MONO_4X,
    MONO_8X,
    HARD_1V_2X,
    HARD_1V_4X,
    HARD_1V_8X,
    MONO_RIGHT  // mono fed the stereo case's right channel
};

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
        case MONO_2X: return {1, {{P_OVERSAMPLING, 1}}, false};
        case MONO_4X: return {1, {{P_OVERSAMPLING, 2}}, false};
        case MONO_8X: return {1, {{P_OVERSAMPLING, 3}}, false};
        case HARD_1V_2X: return {1, {{P_GAIN, 10}, {P_MASTER, 7}, {P_IN_LEVEL, 1000}, {P_OVERSAMPLING, 1}}, true};
        case HARD_1V_4X: return {1, {{P_GAIN, 10}, {P_MASTER, 7}, {P_IN_LEVEL, 1000}, {P_OVERSAMPLING, 2}}, true};
        case HARD_1V_8X: return {1, {{P_GAIN, 10}, {P_MASTER, 7}, {P_IN_LEVEL, 1000}, {P_OVERSAMPLING, 3}}, true};
        default: return {1, {}, false};
    }
}

// One case's instance, fed block by block as a host feeds it.
struct Player {
    Case c;
    Setup s;
    khost::Instance inst;
    khost::EventList ev;
    khost::Bus in, out;
    std::vector<float> line;
    uint64_t t = 0;
    double gain = 5;
    bool up = true;

    Player(khost::Module& module, Case cs)
        : c(cs),
          s(setupOf(cs)),
          inst(module),
          in(khost::Bus::floats(s.channels, BLOCK)),
          out(khost::Bus::floats(s.channels, BLOCK)) {
        inst.create();
        if (s.channels == 2) khost::configureChannels(inst, 2);
        for (const auto& [id, v] : s.params) ev.value(id, v);
        inst.flush(&ev, nullptr);
        ev.clear();
        inst.activate(FS, 1, BLOCK);
        inst.startProcessing();
        if (s.slapped) line = slap::phrase(FS, 8.0);
        for (int i = 0; i < 40; ++i) {  // past the restart and the right channel's clone
            fill();
            process();
        }
        // Then serve the main-thread callbacks for a while, as a host does, so
        // that what the builder does once the parameters rest (the resettled
        // prototype and its modal coordinates) reaches the player before it is
        // timed. KRT_BENCH_PUMP=0 times the player as activation left it.
        if (const char* e = std::getenv("KRT_BENCH_PUMP"); !e || *e != '0') {
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
            while (std::chrono::steady_clock::now() < end) {
                fill();
                process();
                inst.pump();
            }
        }
    }

    void fill() {
        for (uint32_t i = 0; i < BLOCK; ++i) {
            const uint64_t k = t + i;
            in.f32[0][i] = s.slapped         ? line[k % line.size()]
                           : c == MONO_RIGHT ? right(k)
                                             : tone(k, 0.5f, 41.2) + tone(k, 0.2f, 123.6);
            if (s.channels > 1) in.f32[1][i] = c == STEREO_SAME ? in.f32[0][i] : right(k);
        }
        t += BLOCK;
    }

    void process() {
        // Gain moved every block, back and forth between 4 and 6: the glide
        // never rests, while the drive stays near the default's.
        if (c == GLIDE) {
            gain += up ? 0.02 : -0.02;
            if (gain > 6) up = false;
            if (gain < 4) up = true;
            ev.clear();
            ev.value(P_GAIN, gain);
        }
        inst.process(BLOCK, &in, &out, c == GLIDE ? &ev : nullptr);
        benchmark::DoNotOptimize(out.f32[0][0]);
    }
};

khost::Module& module() {
    static khost::Module m;
    if (!m.isOpen()) m.open(KRT_CLAP_PATH);
    return m;
}

// CPU time per block over the block's duration: mean, 99th percentile, worst.
struct Cost {
    double mean, p99, worst;
};

Cost costOf(std::vector<double> blocks) {
    const double dur = BLOCK / FS;
    double sum = 0;
    for (double b : blocks) sum += b;
    std::sort(blocks.begin(), blocks.end());
    return {100 * sum / double(blocks.size()) / dur,
            100 * blocks[std::min(blocks.size() - 1, blocks.size() * 99 / 100)] / dur, 100 * blocks.back() / dur};
}

double timed(Player& p) {
    p.fill();
    const bench::Stopwatch w;
    p.process();
    return w.seconds();
}

void BM_Process(benchmark::State& st) {
    Player p(module(), Case(st.range(0)));
    std::vector<double> blocks;
    for (auto _ : st) {
        st.PauseTiming();
        p.fill();
        st.ResumeTiming();
        const bench::Stopwatch w;
        p.process();
        blocks.push_back(w.seconds());
    }
    const Cost k = costOf(blocks);
    st.counters["core_pct"] = k.mean;
    st.counters["p99_pct"] = k.p99;
    st.counters["worst_pct"] = k.worst;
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

// Plays the cases a block of each in turn, for as long as the benchmark
// runs, so that the load of a shared machine weighs on all of them alike:
// their ratios hold up where per-case runs, minutes apart, do not. Returns
// each case's cost.
std::vector<Cost> interleaved(benchmark::State& st, const std::vector<Case>& cases) {
    std::vector<std::unique_ptr<Player>> players;
    for (Case c : cases) players.push_back(std::make_unique<Player>(module(), c));
    std::vector<std::vector<double>> blocks(cases.size());
    for (auto _ : st)
        for (size_t k = 0; k < cases.size(); ++k) blocks[k].push_back(timed(*players[k]));
    std::vector<Cost> cost;
    for (const auto& b : blocks) cost.push_back(costOf(b));
    return cost;
}

// Stereo and hard drive against mono, the glide against steady; stereo also
// against its two channels each played alone (stereo_2x: below 1 is what
// the pair shares).
void BM_Interleaved(benchmark::State& st) {
    constexpr const char* kName[] = {"mono", "stereo", "schem", "tap", "glide", "hard1", "hard5", "monoR"};
    const std::vector<Cost> cost =
        interleaved(st, {MONO, STEREO_DIFFERENT, SCHEMATIC, PREAMP_TAP, GLIDE, HARD_1V, HARD_5V, MONO_RIGHT});
    for (size_t k = 0; k < cost.size(); ++k) {
        st.counters[std::string(kName[k]) + "_pct"] = cost[k].mean;
        st.counters[std::string(kName[k]) + "_p99"] = cost[k].p99;
    }
    st.counters["stereo_x"] = cost[1].mean / cost[0].mean;
    st.counters["stereo_2x"] = cost[1].mean / (cost[0].mean + cost[7].mean);
    st.counters["glide_x"] = cost[4].mean / cost[0].mean;
    st.counters["hard1_x"] = cost[5].mean / cost[0].mean;
    st.counters["hard5_x"] = cost[6].mean / cost[0].mean;
}
BENCHMARK(BM_Interleaved)->MinTime(10.0)->Unit(benchmark::kMillisecond);

// The oversampling factors at rest and driven hard: each factor's cost over
// 1x's, and the driven 99th-percentile blocks.
void BM_Oversampling(benchmark::State& st) {
    constexpr const char* kName[] = {"1x", "2x", "4x", "8x", "hard1", "hard1_2x", "hard1_4x", "hard1_8x"};
    const std::vector<Cost> cost =
        interleaved(st, {MONO, MONO_2X, MONO_4X, MONO_8X, HARD_1V, HARD_1V_2X, HARD_1V_4X, HARD_1V_8X});
    for (size_t k = 0; k < cost.size(); ++k) {
        st.counters[std::string(kName[k]) + "_pct"] = cost[k].mean;
        if (k > 0 && k != 4) st.counters[std::string(kName[k]) + "_x"] = cost[k].mean / cost[k < 4 ? 0 : 4].mean;
        if (k >= 4) st.counters[std::string(kName[k]) + "_p99"] = cost[k].p99;
    }
}
BENCHMARK(BM_Oversampling)->MinTime(10.0)->Unit(benchmark::kMillisecond);

// This build against another one, given as KRT_BASE_CLAP=path/to/valvora-krt.clap,
// both loaded into this process and played a block at a time in turn, so
// that a busy machine's drift weighs on both alike: per case this build's
// mean and 99th-percentile block over the other's (below 1 is faster).
void BM_Versus(benchmark::State& st) {
    const char* basePath = std::getenv("KRT_BASE_CLAP");
    if (!basePath) {
        st.SkipWithError("set KRT_BASE_CLAP to the other build's .clap");
        return;
    }
    static khost::Module base;
    if (!base.isOpen() && !base.open(basePath)) {
        st.SkipWithError("KRT_BASE_CLAP does not load");
        return;
    }
    constexpr Case kAll[] = {MONO, SCHEMATIC, PREAMP_TAP, GLIDE, HARD_1V, HARD_5V, STEREO_DIFFERENT};
    constexpr const char* kName[] = {"mono", "schem", "tap", "glide", "hard1", "hard5", "stereo"};
    constexpr int N = 7;
    std::vector<std::unique_ptr<Player>> mine, theirs;
    for (Case c : kAll) {
        mine.push_back(std::make_unique<Player>(module(), c));
        theirs.push_back(std::make_unique<Player>(base, c));
    }
    std::vector<std::vector<double>> a(N), b(N);
    for (auto _ : st)
        for (int k = 0; k < N; ++k) {
            a[k].push_back(timed(*mine[k]));
            b[k].push_back(timed(*theirs[k]));
        }
    for (int k = 0; k < N; ++k) {
        const Cost x = costOf(a[k]), y = costOf(b[k]);
        st.counters[std::string(kName[k]) + "_mean"] = x.mean / y.mean;
        st.counters[std::string(kName[k]) + "_p99"] = x.p99 / y.p99;
    }
}
BENCHMARK(BM_Versus)->MinTime(10.0)->Unit(benchmark::kMillisecond);

}  // namespace
