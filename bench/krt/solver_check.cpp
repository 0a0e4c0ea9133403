// How well and how fast the amplifier's solver does on hard material: per
// case the cost per sample (mean, 99th-percentile and worst 256-frame block,
// as percent of one core at the rate), Newton updates per sample (mean and
// 99th percentile), committed solver failures, and the error of the output
// against a tightly converged solve of the same network.
//   krt_solver [--rate HZ] [--os M] [--seconds S] [--case NAME]... [--legacy] [--no-ref]
//              [--full-lu] [--where]
// Cases: default, moderate, hard1 (Gain 10, Master 7, 1 V), hard5 (5 V),
// all5 (every knob at 10, 5 V), schem and schem5 (default and hard5 on the
// rectified 50 Hz mains). --os M runs the amplifier oversampled M times
// between its polyphase filters, as the plug-in's Oversampling does (the
// updates are then the last core sample's of each host sample). --full-lu
// factorises the power stage's whole Newton matrix instead of only its
// responsive rows. --where adds, per case, where the work of the slowest 1 %
// of blocks goes against all blocks: per sample and solve slot (each group,
// then the joint one) the Newton updates, fresh linear solves, device
// evaluations and linear finishes, and per thousand samples those that
// reached the joint solves and the rescue.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/krt/slap.hpp"
#include "bench/stopwatch.hpp"
#include "krt/amp.hpp"

namespace {

struct Case {
    const char* name;
    double gain, master, bass, treble, mid, level;
    bool slapped;  // slap phrase, else the benchmark's plucked low E
    int supply = 0;
};

const Case kCases[] = {
    {"default", 0.5, 0.5, 0.5, 0.5, 0.5, 0.3, false},  {"moderate", 0.75, 0.6, 0.5, 0.5, 0.5, 0.3, true},
    {"hard1", 1.0, 0.7, 0.5, 0.5, 0.5, 1.0, true},     {"hard5", 1.0, 0.7, 0.5, 0.5, 0.5, 5.0, true},
    {"all5", 1.0, 1.0, 1.0, 1.0, 1.0, 5.0, true},      {"schem", 0.5, 0.5, 0.5, 0.5, 0.5, 0.3, false, 1},
    {"schem5", 1.0, 0.7, 0.5, 0.5, 0.5, 5.0, true, 1},
};

std::vector<float> plucked(double fs, double seconds) {
    std::vector<float> x(static_cast<size_t>(fs * seconds));
    for (size_t k = 0; k < x.size(); ++k) {
        const double tt = std::fmod(static_cast<double>(k) / fs, 2.0);
        double s = 0;
        for (int h = 1; h <= 12; ++h)
            s += std::exp(-tt * (0.8 + 0.45 * h)) * std::sin(2 * M_PI * 41.2 * h * tt) / h;
        x[k] = static_cast<float>(s);
    }
    return x;
}

double percentile(std::vector<double> w, double q) {
    if (w.empty()) return 0;
    std::sort(w.begin(), w.end());
    return w[std::min(w.size() - 1, static_cast<size_t>(q * static_cast<double>(w.size())))];
}

// One block's solver work: per slot, then the joint and rescue counts.
struct BlockWork {
    std::vector<dk::Runner::Work> slot;
    uint64_t joint = 0, rescue = 0;
};

BlockWork workOf(const dk::Runner& r) { return {r.work, r.nJoint, r.nRescue}; }

BlockWork minus(const BlockWork& a, const BlockWork& b) {
    BlockWork d = a;
    for (std::size_t k = 0; k < d.slot.size() && k < b.slot.size(); ++k) {
        d.slot[k].updates -= b.slot[k].updates;
        d.slot[k].facts -= b.slot[k].facts;
        d.slot[k].evals -= b.slot[k].evals;
        d.slot[k].finishes -= b.slot[k].finishes;
    }
    d.joint -= b.joint;
    d.rescue -= b.rescue;
    return d;
}

struct Run {
    std::vector<float> out;
    std::vector<double> blockCpu;  // seconds per block
    std::vector<double> updates;   // per sample
    std::vector<BlockWork> work;   // per block
    long fails = 0;
};

Run render(krt::Amp a, const std::vector<float>& in, int block) {
    Run r;
    r.out = in;
    const long f0 = a.fullCore.runner.fails;
    for (size_t pos = 0; pos < in.size(); pos += static_cast<size_t>(block)) {
        const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(block), in.size() - pos));
        const BlockWork before = workOf(a.fullCore.runner);
        const bench::Stopwatch w;
        for (int k = 0; k < n; ++k) {
            a.process(r.out.data() + pos + k, 1);
            r.updates.push_back(a.fullCore.runner.iters);
        }
        r.blockCpu.push_back(w.seconds());
        r.work.push_back(minus(workOf(a.fullCore.runner), before));
    }
    r.fails = a.fullCore.runner.fails - f0;
    return r;
}

// Per sample over the blocks picked: per slot updates, fresh solves,
// evaluations and finishes; per thousand samples joint solves and rescues.
void printWork(const char* name, const char* which, const Run& run, const std::vector<std::size_t>& blocks,
               int block) {
    if (blocks.empty() || run.work.empty()) return;
    const std::size_t slots = run.work[blocks[0]].slot.size();
    std::vector<dk::Runner::Work> sum(slots);
    double joint = 0, rescue = 0;
    for (std::size_t b : blocks) {
        const BlockWork& w = run.work[b];
        for (std::size_t k = 0; k < slots && k < w.slot.size(); ++k) {
            sum[k].updates += w.slot[k].updates;
            sum[k].facts += w.slot[k].facts;
            sum[k].evals += w.slot[k].evals;
            sum[k].finishes += w.slot[k].finishes;
        }
        joint += static_cast<double>(w.joint);
        rescue += static_cast<double>(w.rescue);
    }
    const double n = static_cast<double>(blocks.size()) * block;
    std::printf("  %-9s %-8s", name, which);
    for (std::size_t k = 0; k < slots; ++k)
        std::printf(" | %5.2f %5.2f %5.2f %5.2f", static_cast<double>(sum[k].updates) / n,
                    static_cast<double>(sum[k].facts) / n, static_cast<double>(sum[k].evals) / n,
                    static_cast<double>(sum[k].finishes) / n);
    std::printf(" | %6.2f %6.2f\n", 1000 * joint / n, 1000 * rescue / n);
}

}  // namespace

int main(int argc, char** argv) {
    double fs = 48000, seconds = 4;
    int os = 1;
    bool legacy = false, ref = true, fullLu = false, where = false;
    std::vector<std::string> names;
    for (int k = 1; k < argc; ++k) {
        const std::string a = argv[k];
        if (a == "--rate" && k + 1 < argc)
            fs = std::atof(argv[++k]);
        else if (a == "--os" && k + 1 < argc)
            os = std::atoi(argv[++k]);
        else if (a == "--seconds" && k + 1 < argc)
            seconds = std::atof(argv[++k]);
        else if (a == "--case" && k + 1 < argc)
            names.push_back(argv[++k]);
        else if (a == "--legacy")
            legacy = true;
        else if (a == "--no-ref")
            ref = false;
        else if (a == "--full-lu")
            fullLu = true;
        else if (a == "--where")
            where = true;
        else {
            std::fprintf(stderr,
                         "usage: krt_solver [--rate HZ] [--os M] [--seconds S] [--case NAME]... [--legacy] "
                         "[--no-ref] [--full-lu] [--where]\n");
            return 2;
        }
    }
    const int block = 256;
    std::printf("%-9s %8s %8s %8s %8s %7s %7s %6s %9s %9s\n", "case", "us/smp", "mean%", "p99%", "worst%", "upd",
                "upd99", "fails", "err dB", "max err");
    for (const Case& c : kCases) {
        if (!names.empty() && std::find(names.begin(), names.end(), c.name) == names.end()) continue;
        krt::Setting s;
        s.gain = c.gain;
        s.master = c.master;
        s.bass = c.bass;
        s.treble = c.treble;
        s.mid = c.mid;
        s.supply = c.supply;
        krt::Amp proto;
        proto.init(fs, os, krt::Parts(), s, nullptr);
        proto.inputLevel = c.level;
        if (legacy)
            for (krt::Core* k : {&proto.fullCore, &proto.fullSnap}) k->runner.opt = dk::legacy(k->runner.opt);
        if (fullLu)
            for (krt::Core* k : {&proto.fullCore, &proto.fullSnap}) k->runner.opt.reduce = false;
        std::vector<float> in = c.slapped ? slap::phrase(fs, seconds) : plucked(fs, seconds);
        const Run run = render(proto, in, block);

        double sum = 0;
        for (double t : run.blockCpu) sum += t;
        const double blockDur = block / fs;
        double upd = 0;
        for (double u : run.updates) upd += u;
        std::printf("%-9s %8.2f %8.1f %8.1f %8.1f %7.2f %7.0f %6ld", c.name,
                    1e6 * sum / static_cast<double>(in.size()),
                    100 * sum / (static_cast<double>(run.blockCpu.size()) * blockDur),
                    100 * percentile(run.blockCpu, 0.99) / blockDur,
                    100 * *std::max_element(run.blockCpu.begin(), run.blockCpu.end()) / blockDur,
                    upd / static_cast<double>(run.updates.size()), percentile(run.updates, 0.99), run.fails);
        if (ref) {
            krt::Amp tight = proto;
            for (krt::Core* k : {&tight.fullCore, &tight.fullSnap}) k->runner.opt = dk::converged(k->runner.opt);
            const Run good = render(tight, in, block);
            double e2 = 0, y2 = 0, emax = 0;
            for (size_t k = 0; k < in.size(); ++k) {
                const double e = double(run.out[k]) - double(good.out[k]);
                e2 += e * e;
                y2 += double(good.out[k]) * double(good.out[k]);
                emax = std::max(emax, std::fabs(e));
            }
            std::printf(" %9.1f %9.2e", e2 > 0 ? 10 * std::log10(e2 / y2) : -999.0, emax);
            if (good.fails) std::printf("  (reference failed %ld)", good.fails);
        }
        std::printf("\n");
        if (where) {
            // The slowest blocks by time, as the 99th percentile reads them.
            std::vector<std::size_t> order(run.blockCpu.size());
            for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
            std::sort(order.begin(), order.end(),
                      [&](std::size_t a, std::size_t b) { return run.blockCpu[a] > run.blockCpu[b]; });
            const std::size_t slow = std::max<std::size_t>(1, order.size() / 100);
            std::printf("  %-9s %-8s", "per smp", "blocks");
            for (std::size_t k = 0; k + 1 < run.work[0].slot.size(); ++k)
                std::printf(" | g%zu upd  fact  eval   fin", k);
            std::printf(" | jnt upd  fact  eval   fin | joint/k rescue/k\n");
            printWork(c.name, "slow 1%", run, std::vector<std::size_t>(order.begin(), order.begin() + slow),
                      block);
            printWork(c.name, "all", run, order, block);
        }
        std::fflush(stdout);
    }
}
