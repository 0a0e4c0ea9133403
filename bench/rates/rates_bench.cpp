// What sample rates cost: the first activation at every rate a host may use
// (through the built .clap, as a DAW activates it), where that time goes, and
// whether denormal input makes the process call any slower than normal input.
//
// Run the whole file for the activation table, --benchmark_filter=Activate
// for the table alone (run it a few times for medians: each process times
// every rate once), or --benchmark_filter=Denormal for the input comparison.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <vector>

#include "krt/core.hpp"
#include "plugin/fpenv.hpp"
#include "tools/host/host.hpp"

namespace {

// 48 kHz first: every other rate is also given as a multiple of its cost.
const double RATES[] = {48000, 8000,   11025,  16000,  22050,  32000,  44100,     88200,    96000,
                        176400, 192000, 352800, 384000, 705600, 768000, 1234.5678, 12345.678};

khost::Module& module() {
    static khost::Module m;
    if (!m.isOpen() && !m.open(KRT_CLAP_PATH)) std::fprintf(stderr, "%s\n", m.error().c_str());
    return m;
}

double cpuNow() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

struct Timing {
    double wall = 0, cpu = 0;
};
std::map<double, Timing>& table() {
    static std::map<double, Timing> t;
    return t;
}

// One first activation: the process-wide prototype cache makes every later
// activation at the same rate a copy, so each rate is timed exactly once.
void BM_Activate(benchmark::State& st) {
    const double fs = RATES[st.range(0)];
    Timing t;
    for (auto _ : st) {
        khost::Instance inst(module());
        inst.create();
        const double c0 = cpuNow();
        const auto w0 = std::chrono::steady_clock::now();
        if (!inst.activate(fs, 1, 4096)) st.SkipWithError("activation refused");
        t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
        t.cpu = cpuNow() - c0;
        st.SetIterationTime(t.wall);
    }
    table()[fs] = t;
    st.SetLabel(std::to_string(fs) + " Hz");
    if (table().count(48000)) st.counters["x_48k"] = t.cpu / table()[48000].cpu;
}
BENCHMARK(BM_Activate)->DenseRange(0, std::size(RATES) - 1)->Iterations(1)->UseManualTime()
    ->Unit(benchmark::kSecond);

// What one activation spends per core: building and compiling it, then
// bringing it to rest, for the whole amplifier and the preamp-only network,
// with the simple supply (a DC solution) and the rectified mains (cycles at
// no more than 48 kHz, carried to the rate).
enum Part { FULL, PREAMP };

void BM_ToRest(benchmark::State& st) {
    const Part part = Part(st.range(0));
    const int supply = int(st.range(1));
    const double fs = double(st.range(2));
    FtzScope ftz;  // as on the builder threads
    krt::Setting s;
    s.supply = supply;
    s.preampOnly = part == PREAMP;
    double build = 0, rest = 0;
    for (auto _ : st) {
        const double c0 = cpuNow();
        krt::Core c;
        c.init(fs, krt::Parts{}, s);
        const double c1 = cpuNow();
        c.settleToRest(nullptr);
        benchmark::DoNotOptimize(c.runner.x.data());
        build += c1 - c0;
        rest += cpuNow() - c1;
    }
    st.counters["init_ms"] = 1e3 * build / double(st.iterations());
    st.counters["rest_ms"] = 1e3 * rest / double(st.iterations());
}
BENCHMARK(BM_ToRest)
    ->ArgsProduct({{FULL, PREAMP}, {0, 1}, {8000, 48000, 192000, 768000}})
    ->ArgNames({"part", "supply", "fs"})->Iterations(1)->Unit(benchmark::kMillisecond);

// The process call at 48 kHz in 256-sample blocks, stereo with equal channels,
// fed a bass note, subnormal floats or exact zeros. Every 1.5 s the instance
// is reset, so that silence never reaches the idle state and each kind pays
// the amplifier's full per-sample cost.
enum Input { NORMAL, SUBNORMAL, ZERO };

void BM_Denormal(benchmark::State& st) {
    constexpr double FS = 48000;
    constexpr uint32_t BLOCK = 256;
    static std::unique_ptr<khost::Instance> inst;
    if (!inst) {
        inst = std::make_unique<khost::Instance>(module());
        inst->create();
        inst->activate(FS, 1, BLOCK);
        inst->startProcessing();
    }
    const Input kind = Input(st.range(0));
    auto in = khost::Bus::floats(2, BLOCK), out = khost::Bus::floats(2, BLOCK);
    uint64_t t = 0, blocks = 0;
    auto fill = [&] {
        for (uint32_t i = 0; i < BLOCK; ++i, ++t) {
            float v = 0;
            if (kind == NORMAL)
                v = float(0.5 * std::sin(2 * 3.141592653589793 * 41.2 * double(t) / FS));
            else if (kind == SUBNORMAL)
                v = float((t % 3 ? 1 : -1) * 1e-39 * double(1 + t % 7));
            in.f32[0][i] = in.f32[1][i] = v;
        }
    };
    inst->reset();
    double spent = 0;
    for (auto _ : st) {
        fill();
        if (++blocks % uint64_t(1.5 * FS / BLOCK) == 0) inst->reset();
        const auto w0 = std::chrono::steady_clock::now();
        inst->process(BLOCK, &in, &out);
        const double w = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
        st.SetIterationTime(w);
        spent += w;
        benchmark::DoNotOptimize(out.f32[0][0]);
    }
    static double normalPerBlock = 0;
    const double perBlock = spent / double(st.iterations());
    if (kind == NORMAL) normalPerBlock = perBlock;
    st.counters["realtime_x"] = BLOCK / FS / perBlock;
    if (normalPerBlock > 0) st.counters["x_normal"] = perBlock / normalPerBlock;
}
BENCHMARK(BM_Denormal)->Arg(NORMAL)->Arg(SUBNORMAL)->Arg(ZERO)->ArgNames({"input"})->UseManualTime()
    ->Unit(benchmark::kMicrosecond)->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (table().empty()) return 0;
    // The activation table, as the rates are listed to hosts.
    Timing total;
    std::printf("\n%14s %10s %10s %8s\n", "rate (Hz)", "wall (s)", "cpu (s)", "x 48k");
    for (const auto& [fs, t] : table()) {
        std::printf("%14.4f %10.3f %10.3f %8.2f\n", fs, t.wall, t.cpu,
                    table().count(48000) ? t.cpu / table()[48000].cpu : 0.0);
        total.wall += t.wall;
        total.cpu += t.cpu;
    }
    std::printf("%14s %10.3f %10.3f\n", "total", total.wall, total.cpu);
    return 0;
}
