// The stereo pair stepped together against each channel run alone: the same
// bits in every output sample and in the state left behind, on every lane
// path, through glides, crossfades, a channel driven into its rescues, maps
// that differ, and oversampling; and the paired device list against each
// list evaluated alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "amp_fixture.hpp"
#include "dk/kernels/lanes.hpp"
#include "dk/pair.hpp"
#include "krt/amp.hpp"
#include "krt/tube.hpp"

namespace {

using dk::lanes::Path;

template <class T>
bool sameBits(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

// The paths this processor runs; each test puts the best one back.
std::vector<Path> paths() {
    std::vector<Path> out;
    for (Path p : {Path::Narrow, Path::Wide, Path::Fused})
        if (dk::lanes::setPath(p) == p) out.push_back(p);
    dk::lanes::setPath(dk::lanes::best());
    return out;
}

const char* name(Path p) { return p == Path::Narrow ? "two lanes" : p == Path::Wide ? "four lanes" : "fused"; }

// Two copies of the amplifier's devices at voltages across the laws' far
// ends (and not finite), evaluated as a pair and one list at a time; and the
// lists with every device twice, so that each kind's devices fill eight
// lanes where the processor has them (a pair of the amplifier's lists
// leaves the 6550 groups at four).
TEST(Pair, DeviceListsTogetherGiveEachListsBits) {
    const dk::Runner& base = krttest::settledAmp(0).fullCore.runner;
    const std::vector<dk::Dev>& devs = base.devs;
    const std::vector<int>& all = base.devsOf.back();
    std::vector<int> twice = all;
    twice.insert(twice.end(), all.begin(), all.end());
    for (const std::vector<int>* list : {&all, static_cast<const std::vector<int>*>(&twice)}) {
        const std::vector<int>& which = *list;
        const int np = base.sys.nport;
        const double inf = std::numeric_limits<double>::infinity();
        const double far[] = {-300, -60, -12.5 / 9.901, -1.2, -0.3, 0.0, -0.0,        0.4, 2,
                              35,   64,  250,           710,  1170, inf, std::nan("")};
        std::mt19937 gen(9);
        std::uniform_int_distribution<int> pickFar(0, static_cast<int>(std::size(far)) - 1);
        std::uniform_real_distribution<double> usual(-5, 400);
        for (Path path : paths()) {
            dk::lanes::setPath(path);
            int bad = 0;
            for (int round = 0; round < 3000 && bad == 0; ++round) {
                std::vector<double> v[2], i[2], J[2], iw[2], Jw[2];
                for (int s = 0; s < 2; ++s) {
                    v[s].resize(np);
                    for (double& e : v[s]) e = round % 3 == 0 ? far[pickFar(gen)] : usual(gen);
                    i[s].assign(np, -7);
                    iw[s].assign(np, -7);
                    J[s].assign(static_cast<size_t>(np) * dk::kJacStride, -7);
                    Jw[s].assign(J[s].size(), -7);
                }
                const dk::DevSet a{devs.data(), which.data(), static_cast<int>(which.size()),
                                   v[0].data(), i[0].data(),  J[0].data()};
                const dk::DevSet b{devs.data(), which.data(), static_cast<int>(which.size()),
                                   v[1].data(), i[1].data(),  J[1].data()};
                krt::devBatchPair(a, b);
                for (int s = 0; s < 2; ++s) {
                    krt::devBatch(devs.data(), which.data(), static_cast<int>(which.size()), v[s].data(),
                                  iw[s].data(), Jw[s].data());
                    if (!sameBits(i[s], iw[s]) || !sameBits(J[s], Jw[s])) ++bad;
                }
            }
            EXPECT_EQ(bad, 0) << "on " << name(path) << (list == &twice ? ", every device twice" : "");
        }
    }
    dk::lanes::setPath(dk::lanes::best());
}

// The paired step itself, on two copies of a settled network fed different
// inputs (one of them driven into the joint solves and rescues), with the
// devices evaluated as a pair and by each runner.
TEST(Pair, StepPairGivesEachRunnersStep) {
    const krt::Core& base = krttest::settledAmp(0).fullCore;
    for (Path path : paths())
        for (dk::BatchPairFn batch : {dk::BatchPairFn{krt::devBatchPair}, dk::BatchPairFn{nullptr}}) {
            SCOPED_TRACE(batch ? "paired devices" : "each runner's devices");
            dk::lanes::setPath(path);
            krt::Core a = base, b = base, a1 = base, b1 = base;
            ASSERT_TRUE(dk::sameMaps(a.runner.sys, b.runner.sys));
            std::vector<double> ya, yb, wa, wb;
            int rounds = 0;  // the most phases a sample of the driven one took
            for (int k = 0; k < 6000; ++k) {
                const double t = k / 48000.0;
                // b: a 20 V square burst every 50 ms on a loud tone.
                const double xa = 0.05 * std::sin(2 * M_PI * 82.4 * t);
                const double xb =
                    k % 2400 < 480 ? ((k / 60) % 2 ? 20.0 : -20.0) : 6.0 * std::sin(2 * M_PI * 61 * t);
                double ua[krt::NIN], ub[krt::NIN], oa[64], ob[64], pa[64], pb[64];
                a.inputs(xa, ua);
                b.inputs(xb, ub);
                dk::stepPair(a.runner, b.runner, ua, ub, oa, ob, a.runner.sys.nout, batch);
                a1.inputs(xa, ua);
                b1.inputs(xb, ub);
                a1.runner.step(ua, pa);
                b1.runner.step(ub, pb);
                rounds = std::max(rounds, b1.runner.lastRounds);
                const int no = a.runner.sys.nout;
                ya.insert(ya.end(), oa, oa + no);
                yb.insert(yb.end(), ob, ob + no);
                wa.insert(wa.end(), pa, pa + no);
                wb.insert(wb.end(), pb, pb + no);
            }
            EXPECT_TRUE(sameBits(ya, wa) && sameBits(yb, wb)) << "on " << name(path);
            EXPECT_TRUE(sameBits(a.runner.v, a1.runner.v) && sameBits(b.runner.v, b1.runner.v) &&
                        sameBits(a.runner.history(), a1.runner.history()) &&
                        sameBits(b.runner.history(), b1.runner.history()))
                << "on " << name(path);
            EXPECT_GE(rounds, b1.runner.opt.sweeps) << "the driven network never left its group sweeps";
        }
    dk::lanes::setPath(dk::lanes::best());
}

// A plucked note at the given peak, in blocks.
std::vector<float> pluck(size_t n, double level, double f) {
    std::vector<float> x(n);
    for (size_t k = 0; k < n; ++k) {
        const double t = std::fmod(static_cast<double>(k) / 48000, 0.25);
        double s = 0;
        for (int h = 1; h <= 6; ++h) s += std::exp(-t * (2 + h)) * std::sin(2 * M_PI * f * h * t) / h;
        x[k] = static_cast<float>(level * s);
    }
    return x;
}

struct Case {
    const char* name;
    int os;            // oversampling of both channels
    double levelR;     // the right channel's input level, the left's 0.5
    bool glide;        // both gain knobs turned a third of the way through
    bool tap;          // both switch to the preamp tap and back
    bool otherMaster;  // the right channel's master differs: different maps
    int supply = 0;    // the setting's supply: 1 rectifies the mains
};

void expectSameState(const krt::Core& a, const krt::Core& b, const char* what) {
    EXPECT_TRUE(sameBits(a.runner.v, b.runner.v) && sameBits(a.runner.history(), b.runner.history()) &&
                sameBits(a.runner.i, b.runner.i))
        << what;
}

TEST(Pair, EachChannelComputesWhatItComputesAlone) {
    const Case cases[] = {
        {"different inputs", 1, 0.2, false, false, false},
        {"one channel driven hard", 1, 40, false, false, false},
        {"glide", 1, 3, true, false, false},
        {"preamp tap and back", 1, 1, false, true, false},
        {"different maps", 1, 1, true, false, true},
        {"oversampled", 2, 4, true, false, false},
        {"schematic supply", 1, 2, false, false, false, 1},
    };
    const size_t n = 9600, block = 256;
    for (Path path : paths()) {
        dk::lanes::setPath(path);
        for (const Case& c : cases) {
            if (c.os > 1 && path != dk::lanes::best()) continue;  // one path is enough for the slow settle
            krt::Amp l = c.os == 1 ? krttest::settledAmp(c.supply) : krt::Amp();
            if (c.os > 1) l.init(48000, c.os, krt::Parts(), krt::Setting(), nullptr);
            krt::Amp r = l, l1 = l, r1 = l;
            for (krt::Amp* a : {&r, &r1}) {
                a->inputLevel = c.levelR;
                if (c.otherMaster) a->target.master = 0.2;
            }
            std::vector<float> xl = pluck(n, 0.5, 41.2), xr = pluck(n, 0.8, 55);
            std::vector<float> yl = xl, yr = xr, wl = xl, wr = xr;
            for (size_t at = 0; at < n; at += block) {
                if (at == n / 3 && c.glide)
                    for (krt::Amp* a : {&l, &r, &l1, &r1}) a->target.gain = 0.9;
                if (c.tap && (at == n / 4 || at == n / 2))
                    for (krt::Amp* a : {&l, &r, &l1, &r1}) a->preampTap = at == n / 4;
                const int m = static_cast<int>(std::min(block, n - at));
                krt::Amp::processPair(l, r, yl.data() + at, yr.data() + at, m);
                l1.process(wl.data() + at, m);
                r1.process(wr.data() + at, m);
            }
            EXPECT_TRUE(sameBits(yl, wl)) << c.name << ", left, on " << name(path);
            EXPECT_TRUE(sameBits(yr, wr)) << c.name << ", right, on " << name(path);
            expectSameState(l.fullCore, l1.fullCore, c.name);
            expectSameState(r.fullCore, r1.fullCore, c.name);
            EXPECT_EQ(l.fullCore.runner.fails, l1.fullCore.runner.fails) << c.name;
            EXPECT_EQ(r.fullCore.runner.fails, r1.fullCore.runner.fails) << c.name;
        }
    }
    dk::lanes::setPath(dk::lanes::best());
}

}  // namespace
