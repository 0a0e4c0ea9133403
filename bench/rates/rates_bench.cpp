// What sample rates cost: the first activation at every rate a host may use
// (through the built .clap, as a DAW activates it), where that time goes, and
// whether denormal input makes the process call any slower than normal input.
//
// Run the whole file for the activation table, --benchmark_filter=Activate
// for the table alone (run it a few times for medians: each process times
// every rate once), --benchmark_filter=Repeat for how the rectified-mains
// rest ends at every rate, or --benchmark_filter=Denormal for the input
// comparison.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <vector>

#include "dk/smallsig.hpp"
#include "krt/core.hpp"
#include "krt/rest.hpp"
#include "plugin/fpenv.hpp"
#include "tools/host/host.hpp"

namespace {

// 48 kHz first: every other rate is also given as a multiple of its cost.
const double RATES[] = {48000,  8000,   11025,  16000,  22050,  32000,  44100,     88200,    96000,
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
// By power supply ("Power supply", 0 simple, 1 rectified 50 Hz mains), then rate.
std::map<double, Timing>& table(int supply) {
    static std::map<double, Timing> t[2];
    return t[supply];
}

// One first activation: the process-wide prototype cache makes every later
// activation at the same rate and supply a copy, so each is timed exactly once.
void BM_Activate(benchmark::State& st) {
    const double fs = RATES[st.range(0)];
    const int supply = int(st.range(1));
    Timing t;
    for (auto _ : st) {
        khost::Instance inst(module());
        inst.create();
        khost::EventList ev;
        ev.value(16, supply);
        inst.flush(&ev, nullptr);  // inactive: taken as the parameter's value
        const double c0 = cpuNow();
        const auto w0 = std::chrono::steady_clock::now();
        if (!inst.activate(fs, 1, 4096)) st.SkipWithError("activation refused");
        t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
        t.cpu = cpuNow() - c0;
        st.SetIterationTime(t.wall);
    }
    auto& tab = table(supply);
    tab[fs] = t;
    st.SetLabel(std::to_string(fs) + " Hz");
    if (tab.count(48000)) st.counters["x_48k"] = t.cpu / tab[48000].cpu;
}
BENCHMARK(BM_Activate)
    ->ArgsProduct({benchmark::CreateDenseRange(0, std::size(RATES) - 1, 1), {0, 1}})
    ->ArgNames({"rate", "supply"})
    ->Iterations(1)
    ->UseManualTime()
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
        benchmark::DoNotOptimize(c.runner.xm.data());
        build += c1 - c0;
        rest += cpuNow() - c1;
    }
    st.counters["init_ms"] = 1e3 * build / double(st.iterations());
    st.counters["rest_ms"] = 1e3 * rest / double(st.iterations());
}
BENCHMARK(BM_ToRest)
    ->ArgsProduct({{FULL, PREAMP}, {0, 1}, {8000, 48000, 192000, 768000}})
    ->ArgNames({"part", "supply", "fs"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// How the rectified-mains rest ends at every rate: its CPU time, the cycles
// at the capped rate and at the core's own, the change over the last of them,
// and the change over one more span of whole cycles (the fewest that are a
// whole number of samples; -1 where none is) run with a tight Newton
// tolerance (the runner's own leaves millivolts of noise on the output
// plates), which is what a repeat within 1 mV is judged by.
void BM_Repeat(benchmark::State& st) {
    const double fs = RATES[st.range(0)];
    const int supply = int(st.range(1));
    FtzScope ftz;
    krt::Setting s;
    s.supply = supply;
    krt::RestLog log;
    double rest = 0, check = 0;
    bool ok = false;
    for (auto _ : st) {
        krt::Core c;
        c.init(fs, krt::Parts{}, s);
        const double c0 = cpuNow();
        ok = krt::toRest(c, nullptr, &log);
        rest = cpuNow() - c0;
        auto nodes = [&c] {
            double u[krt::NIN];
            c.inputsHeld(0.0, u);
            return dk::nodeVoltages(c.net, c.fs, c.runner.history(), std::vector<double>(u, u + krt::NIN),
                                    c.runner.i);
        };
        // Whole cycles: the fewest that are a whole number of samples.
        const double f = supply == 2 ? 60 : 50;
        long n = 0;
        for (int k = 1; k <= 12 && !n; ++k)
            if (std::fabs(k * fs / f - std::round(k * fs / f)) < 1e-6) n = std::lround(k * fs / f);
        check = -1;  // none repeats
        if (n == 0) continue;
        const std::vector<double> v0 = nodes();
        c.runner.opt.tol = 1e-8;
        std::vector<double> out(c.net.outs.size() + 1);
        double u[krt::NIN];
        for (long k = 0; k < n; ++k) {
            c.inputs(0.0, u);
            c.runner.step(u, out.data());
        }
        const std::vector<double> v1 = nodes();
        check = 0;
        for (size_t k = 0; k < v0.size(); ++k) check = std::max(check, std::fabs(v1[k] - v0[k]));
    }
    st.SetLabel(std::to_string(fs) + " Hz" + (ok ? "" : ", not rested"));
    st.counters["rest_ms"] = 1e3 * rest;
    st.counters["capped"] = log.cappedCycles;
    st.counters["host"] = log.hostCycles;
    st.counters["last_mV"] = 1e3 * log.change;
    st.counters["check_mV"] = check < 0 ? -1 : 1e3 * check;
}
BENCHMARK(BM_Repeat)
    ->ArgsProduct({benchmark::CreateDenseRange(0, std::size(RATES) - 1, 1), {1, 2}})
    ->ArgNames({"rate", "supply"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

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
BENCHMARK(BM_Denormal)
    ->Arg(NORMAL)
    ->Arg(SUBNORMAL)
    ->Arg(ZERO)
    ->ArgNames({"input"})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The activation tables, as the rates are listed to hosts.
    for (int supply : {0, 1}) {
        auto& tab = table(supply);
        if (tab.empty()) continue;
        Timing total;
        std::printf("\n%s supply\n%14s %10s %10s %8s\n", supply ? "rectified-mains" : "simple", "rate (Hz)",
                    "wall (s)", "cpu (s)", "x 48k");
        for (const auto& [fs, t] : tab) {
            std::printf("%14.4f %10.3f %10.3f %8.2f\n", fs, t.wall, t.cpu,
                        tab.count(48000) ? t.cpu / tab[48000].cpu : 0.0);
            total.wall += t.wall;
            total.cpu += t.cpu;
        }
        std::printf("%14s %10.3f %10.3f\n", "total", total.wall, total.cpu);
    }
    return 0;
}
