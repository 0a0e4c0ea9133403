// Cost of the amplifier on the audio thread: percent of one core at 48 kHz,
// Newton updates per sample and solver failures, for the main configurations.
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <vector>

#include "krt/amp.hpp"

namespace {

constexpr double FS = 48000;

// A plucked low E (41.2 Hz) at instrument level: decaying harmonics with a
// brighter attack, as a passive pickup delivers it (about 0.3 V peak).
std::vector<float> pluckedLowE(size_t n) {
    std::vector<float> x(n);
    const double f0 = 41.2;
    for (size_t k = 0; k < n; ++k) {
        double t = static_cast<double>(k) / FS;
        double tt = std::fmod(t, 2.0);  // re-pluck every 2 s
        double s = 0;
        for (int h = 1; h <= 12; ++h) {
            double decay = std::exp(-tt * (0.8 + 0.45 * h));
            s += decay * std::sin(2 * M_PI * f0 * h * tt) / h;
        }
        x[k] = static_cast<float>(0.3 * s);
    }
    return x;
}

const krt::Amp& prototype(int supply) {
    static std::map<int, krt::Amp> cache;
    auto it = cache.find(supply);
    if (it == cache.end()) {
        krt::Setting s;
        s.supply = supply;
        krt::Amp a;
        a.init(FS, 1, krt::Parts(), s, nullptr);
        it = cache.emplace(supply, std::move(a)).first;
    }
    return it->second;
}

enum Mode { FULL, SCHEMATIC, PREAMP, GLIDE };

void BM_AmpProcess(benchmark::State& st) {
    const Mode mode = static_cast<Mode>(st.range(0));
    krt::Amp a = prototype(mode == SCHEMATIC ? 1 : 0);
    a.inputLevel = 1.0;  // samples are instrument volts
    a.preampTap = mode == PREAMP;
    const int block = 256;
    std::vector<float> sig = pluckedLowE(static_cast<size_t>(FS) * 4);
    std::vector<float> buf(block);
    size_t pos = 0;
    long samples = 0;
    double iters = 0;
    int fails0 = a.fullCore.runner.fails + a.preCore.runner.fails;
    bool up = true;
    for (auto _ : st) {
        if (pos + block > sig.size()) pos = 0;
        std::copy(sig.begin() + pos, sig.begin() + pos + block, buf.begin());
        pos += block;
        if (mode == GLIDE) {  // Gain swept continuously between 2 and 8
            a.target.gain += up ? 0.002 : -0.002;
            if (a.target.gain > 0.8) up = false;
            if (a.target.gain < 0.2) up = true;
        }
        for (int k = 0; k < block; ++k) {
            a.process(buf.data() + k, 1);
            const krt::Core& c = a.coreMix >= 1 ? a.preCore : a.fullCore;
            iters += c.runner.iters;
        }
        benchmark::DoNotOptimize(buf.data());
        samples += block;
    }
    double seconds = static_cast<double>(samples) / FS;
    // Elapsed time over audio time, in percent of one core.
    st.counters["core%"] =
        benchmark::Counter(seconds / 100.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    st.counters["newton/sample"] = iters / static_cast<double>(samples);
    st.counters["fails"] = a.fullCore.runner.fails + a.preCore.runner.fails - fails0;
    st.SetItemsProcessed(samples);
}
BENCHMARK(BM_AmpProcess)
    ->Arg(FULL)
    ->Arg(SCHEMATIC)
    ->Arg(PREAMP)
    ->Arg(GLIDE)
    ->ArgNames({"mode"})
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(3.0);

// One step of a knob glide as the amplifier takes it every 64 samples:
// Core::apply of the settled full amplifier with Gain moved a little, in
// percent of the 64 samples of audio it recurs after.
void BM_CoreApply(benchmark::State& st) {
    krt::Core c = prototype(0).fullCore;
    krt::Setting s = c.setting;
    long k = 0;
    for (auto _ : st) {
        s.gain = 0.3 + 0.4 * static_cast<double>(k++ % 64) / 64.0;
        c.apply(s);
        benchmark::DoNotOptimize(c.runner.sys.ok);
    }
    const double seconds = static_cast<double>(k) * 64 / FS;
    st.counters["of64%"] =
        benchmark::Counter(seconds / 100.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CoreApply)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_AmpInit(benchmark::State& st) {
    for (auto _ : st) {
        krt::Setting s;
        s.supply = static_cast<int>(st.range(0));
        krt::Amp a;
        a.init(FS, 1, krt::Parts(), s, nullptr);
        benchmark::DoNotOptimize(a.ready);
    }
}
BENCHMARK(BM_AmpInit)->Arg(0)->Arg(1)->ArgNames({"supply"})->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
