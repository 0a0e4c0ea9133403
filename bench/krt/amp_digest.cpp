// Digest of everything the amplifier computes over a fixed input: output
// samples, final port voltages, currents and histories, Newton update and
// phase counts. The digests of two builds are compared to prove a change
// bit-identical. The engine's fused multiply-add path (the default where the
// processor has AVX2 and FMA) rounds differently from the two- and four-lane
// paths, so compare builds on the same path; the four-lane one keeps the
// plain loops' bits.
// Also the workload for instruction counts: run it under callgrind with
// --toggle-collect='dk::Runner::step*' and divide by the printed step count
// (the stereo mode steps its pair in krt::Amp::processPair*).
// (Where the valgrind headers are installed, the counts start from zero after
// the amplifier's initial settle.)
//   krt_digest [samples per mode = 24000] [first mode = 0] [last mode = 5]
//              [path: 0 two lanes, 1 four lanes, 2 fused; default the widest]
//              [legacy: the solver options before junction limiting and the
//               guarded start, dk::legacy]
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dk/kernels/lanes.hpp"
#include "krt/amp.hpp"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_ZERO_STATS
#endif

namespace {

constexpr double FS = 48000;

struct Digest {
    uint64_t h = 1469598103934665603ull;  // FNV-1a
    void add(const void* p, size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        for (size_t k = 0; k < n; ++k) h = (h ^ b[k]) * 1099511628211ull;
    }
    void add(double x) { add(&x, sizeof x); }
    void add(const std::vector<double>& w) { add(w.data(), w.size() * sizeof(double)); }
};

// The benchmark's plucked low E (or another note f), scaled by level.
std::vector<float> pluck(size_t n, double level, double f = 41.2) {
    std::vector<float> x(n);
    for (size_t k = 0; k < n; ++k) {
        const double tt = std::fmod(static_cast<double>(k) / FS, 2.0);
        double s = 0;
        for (int h = 1; h <= 12; ++h) s += std::exp(-tt * (0.8 + 0.45 * h)) * std::sin(2 * M_PI * f * h * tt) / h;
        x[k] = static_cast<float>(level * s);
    }
    return x;
}

// Modes: the benchmark's four (full, schematic supply, preamp tap, gain
// glide), the full amplifier overdriven hard enough to reach the joint
// and rescue phases, and a stereo pair whose right channel plays another
// note a little louder (processPair; the digest takes both channels).
const char* const kNames[] = {"full", "schematic", "preamp", "glide", "overdrive", "stereo"};
constexpr int kStereo = 5;

void digestState(Digest& d, const krt::Amp& a) {
    for (const krt::Core* c : {&a.fullCore, &a.preCore}) {
        const dk::Runner& r = c->runner;
        d.add(r.v);
        d.add(r.i);
        const dk::Runner::Held h = r.held();
        d.add(h.x);
        d.add(h.vb);
        d.add(r.J);
        d.add(static_cast<double>(r.fails));
    }
}

int failsOf(const krt::Amp& a) { return a.fullCore.runner.fails + a.preCore.runner.fails; }

// Both channels in the plug-in's blocks, each digested as the mono modes
// digest one; a pair that computes each channel as alone gives the left
// channel the full mode's digest over the same samples.
void stereo(const krt::Amp& settled, std::vector<float> x0, std::vector<float> x1) {
    krt::Amp l = settled, r = settled;
    const long n = static_cast<long>(x0.size());
    constexpr long kBlock = 256;
    CALLGRIND_ZERO_STATS;
    for (long k = 0; k < n; k += kBlock) {
        const int m = static_cast<int>(std::min(kBlock, n - k));
        krt::Amp::processPair(l, r, x0.data() + k, x1.data() + k, m);
    }
    Digest d[2];
    for (int c = 0; c < 2; ++c) {
        const std::vector<float>& y = c == 0 ? x0 : x1;
        for (float s : y) d[c].add(&s, sizeof s);
        digestState(d[c], c == 0 ? l : r);
    }
    std::printf("%-10s %016llx %016llx samples %ld fails %d %d\n", kNames[kStereo],
                static_cast<unsigned long long>(d[0].h), static_cast<unsigned long long>(d[1].h), n, failsOf(l),
                failsOf(r));
}

}  // namespace

int main(int argc, char** argv) {
    const long n = argc > 1 ? std::atol(argv[1]) : 24000;
    const int m0 = argc > 2 ? std::atoi(argv[2]) : 0;
    const int m1 = argc > 3 ? std::atoi(argv[3]) : kStereo;
    const bool legacy = argc > 5 && std::strcmp(argv[5], "legacy") == 0;
    if (argc > 4) {
        const auto want = static_cast<dk::lanes::Path>(std::atoi(argv[4]));
        if (dk::lanes::setPath(want) != want) {
            std::fprintf(stderr, "this processor cannot run path %s\n", argv[4]);
            return 2;
        }
    }
    for (int mode = m0; mode <= m1; ++mode) {
        krt::Setting s;
        s.supply = mode == 1 ? 1 : 0;
        if (mode == 4) s.gain = 1.0;
        krt::Amp a;
        a.init(FS, 1, krt::Parts(), s, nullptr);
        if (legacy)
            for (krt::Core* c : {&a.fullCore, &a.fullSnap, &a.preCore, &a.preSnap})
                c->runner.opt = dk::legacy(c->runner.opt);
        a.inputLevel = 1.0;
        a.preampTap = mode == 2;
        std::vector<float> sig = pluck(static_cast<size_t>(n), 0.3);
        if (mode == kStereo) {
            stereo(a, sig, pluck(static_cast<size_t>(n), 0.4, 55.0));
            continue;
        }
        // Overdrive: a 20 V square burst every 100 ms on top of a loud pluck.
        if (mode == 4)
            for (long k = 0; k < n; ++k)
                sig[static_cast<size_t>(k)] =
                    k % 4800 < 480 ? ((k / 60) % 2 ? 20.0f : -20.0f) : 20 * sig[static_cast<size_t>(k)];
        Digest d;
        long iters = 0, steps = 0, late = 0;
        bool up = true;
        CALLGRIND_ZERO_STATS;
        for (long k = 0; k < n; ++k) {
            if (mode == 3 && k % 256 == 0) {
                a.target.gain += up ? 0.002 : -0.002;
                if (a.target.gain > 0.8) up = false;
                if (a.target.gain < 0.2) up = true;
            }
            a.process(&sig[static_cast<size_t>(k)], 1);
            d.add(&sig[static_cast<size_t>(k)], sizeof(float));
            // Only the cores that stepped this sample count.
            for (const krt::Core* c : {&a.fullCore, &a.preCore}) {
                if (!(c == &a.fullCore ? a.coreMix < 1 : a.coreMix > 0)) continue;
                iters += c->runner.iters;
                if (c->runner.lastRounds >= c->runner.opt.sweeps) ++late;
            }
            ++steps;
        }
        digestState(d, a);
        std::printf("%-10s %016llx samples %ld newton %ld late %ld fails %d\n", kNames[mode],
                    static_cast<unsigned long long>(d.h), steps, iters, late, failsOf(a));
    }
    return 0;
}
