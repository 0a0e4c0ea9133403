// What sample rates cost: the first activation at every rate a host may use
// (through the built .clap, as a DAW activates it), where that time goes, and
// whether denormal input makes the process call any slower than normal input.
//
// Run the whole file for the activation table (it takes minutes at the
// highest rates), or --benchmark_filter=Denormal for the input comparison.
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
    // Simulated samples of the settles at the host rate: 1.5 s of the whole amp, 0.3 s of the preamp.
    st.counters["us_per_settled_sample"] = 1e6 * t.cpu / (1.8 * fs);
    if (table().count(48000)) st.counters["x_48k"] = t.cpu / table()[48000].cpu;
}
BENCHMARK(BM_Activate)->DenseRange(0, std::size(RATES) - 1)->Iterations(1)->UseManualTime()
    ->Unit(benchmark::kSecond);

// The three settles one activation runs, timed apart to show which dominates.
enum Phase { FULL_AT_HOST_RATE, PREAMP_WARMUP_AT_4K, PREAMP_AT_HOST_RATE };

void BM_SettlePhase(benchmark::State& st) {
    const Phase phase = Phase(st.range(0));
    const double fs = double(st.range(1));
    FtzScope ftz;  // as on the builder threads
    krt::Setting s;
    s.gain = s.bass = s.mid = s.treble = s.master = 0.5;
    s.freq = 2;
    s.preampOnly = phase != FULL_AT_HOST_RATE;
    const double rate = phase == PREAMP_WARMUP_AT_4K ? 4000 : fs;
    const double seconds = phase == FULL_AT_HOST_RATE ? 1.5 : phase == PREAMP_WARMUP_AT_4K ? 6.0 : 0.3;
    double cpu = 0;
    for (auto _ : st) {
        const double c0 = cpuNow();
        krt::Core c;
        c.init(rate, krt::Parts{}, s);
        c.settle(seconds, nullptr);
        benchmark::DoNotOptimize(c.runner.x.data());
        cpu += cpuNow() - c0;
    }
    st.counters["us_per_sample"] = 1e6 * cpu / (double(st.iterations()) * seconds * rate);
}
BENCHMARK(BM_SettlePhase)
    ->ArgsProduct({{FULL_AT_HOST_RATE, PREAMP_WARMUP_AT_4K, PREAMP_AT_HOST_RATE}, {8000, 48000, 192000}})
    ->ArgNames({"phase", "fs"})->Iterations(1)->Unit(benchmark::kSecond);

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
        std::printf("%14.4f %10.2f %10.2f %8.2f\n", fs, t.wall, t.cpu,
                    table().count(48000) ? t.cpu / table()[48000].cpu : 0.0);
        total.wall += t.wall;
        total.cpu += t.cpu;
    }
    std::printf("%14s %10.2f %10.2f\n", "total", total.wall, total.cpu);
    return 0;
}
