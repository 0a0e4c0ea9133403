// The processing of blocks as a host drives it on one thread: fades, output
// level, the input reference, port layouts, stereo mirroring, idle and
// restart after a stall. Runs start from the prototype, so two runs of the
// same input are sample-identical and one can serve as the other's reference.
#include <chrono>
#include <functional>
#include <thread>

#include "krt/amp.hpp"
#include "tests/proc/rig.hpp"

namespace {

using khost::Bus;
using proc::rec;
using proc::SR;

constexpr double PI = 3.141592653589793;

struct Out {
    std::vector<float> L, R;
};

class Proc : public ::testing::Test {
protected:
    static inline std::unique_ptr<khost::Instance> inst;
    khost::EventList first;  // events of the next run's first block

    static void SetUpTestSuite() {
        inst = proc::active();
        ASSERT_TRUE(proc::settleProto(*inst));
    }
    static void TearDownTestSuite() { inst.reset(); }

    // The next run starts from the prototype with these parameters on top of
    // the defaults (and the fixed input reference).
    void restart(std::vector<std::pair<int, double>> set = {}) {
        first.clear();
        for (uint32_t id = 0; id < inst->paramCount(); ++id) {
            clap_param_info info{};
            ASSERT_TRUE(inst->paramInfo(id, info));
            first.value(id, info.default_value);
        }
        first.value(P_INPUT_REF, 1);
        for (auto [id, v] : set) first.value(clap_id(id), v);
        inst->reset();
    }

    // Plays inL (and inR as a second input channel when given) in blocks;
    // ev may add events before any block.
    Out play(const std::vector<float>& inL, const std::vector<float>* inR, uint32_t outCh, uint32_t block = 256,
             std::function<void(uint32_t, khost::EventList&)> ev = {}, bool in64 = false, bool out64 = false) {
        Out o;
        uint32_t inCh = inR ? 2 : 1;
        for (uint32_t b = 0, at = 0; at < inL.size(); ++b, at += block) {
            uint32_t n = std::min<uint32_t>(block, uint32_t(inL.size()) - at);
            Bus in = in64 ? Bus::doubles(inCh, n) : Bus::floats(inCh, n);
            for (uint32_t i = 0; i < n; ++i) {
                for (uint32_t c = 0; c < inCh; ++c) {
                    float v = (c == 0 ? inL : *inR)[at + i];
                    if (in64)
                        in.f64[c][i] = v;
                    else
                        in.f32[c][i] = v;
                }
            }
            Bus out = out64 ? Bus::doubles(outCh, n, 9.0) : Bus::floats(outCh, n, 9.0f);
            khost::EventList events;
            if (b == 0)
                for (uint32_t k = 0; k < first.size(); ++k) events.push(first.at(k));
            if (ev) ev(b, events);
            EXPECT_EQ(CLAP_PROCESS_CONTINUE, inst->process(n, &in, &out, &events));
            auto l = proc::ch(out, 0);
            o.L.insert(o.L.end(), l.begin(), l.end());
            if (outCh > 1) {
                auto r = proc::ch(out, 1);
                o.R.insert(o.R.end(), r.begin(), r.end());
            }
        }
        first.clear();
        return o;
    }

    static std::vector<float> tone(size_t n, float amp, double hz = 82.5) {
        std::vector<float> v(n);
        for (size_t i = 0; i < n; ++i) v[i] = proc::tone(i, amp, hz);
        return v;
    }
};

TEST_F(Proc, SwitchFadesOutHoldsSilenceAndFadesIn) {
    const uint32_t at = 1024;
    const int out = int(std::lround(0.003 * SR)), in = int(std::lround(0.004 * SR));
    auto x = tone(2048, 0.5f);
    restart();
    Out a = play(x, nullptr, 1);
    restart();
    Out b = play(x, nullptr, 1, 256, [&](uint32_t blk, khost::EventList& ev) {
        if (blk == at / 256) ev.value(P_ULTRA_LO, 1);
    });
    EXPECT_FALSE(rec(*inst)->switching);
    EXPECT_EQ(0, rec(*inst)->fadeDir);

    for (uint32_t i = 0; i < at; ++i) ASSERT_EQ(a.L[i], b.L[i]) << i;
    // The old switch positions fade out along a raised cosine...
    double energy = 0;
    for (int j = 0; j < out; ++j) {
        double w = 0.5 - 0.5 * std::cos(PI * j / out);
        EXPECT_FLOAT_EQ(float(a.L[at + j] * (1 - w)), b.L[at + j]) << j;
        energy += std::fabs(a.L[at + j]);
    }
    EXPECT_GT(energy, 1e-3);
    EXPECT_NE(0.0f, b.L[at + out - 1]);
    // ...then 31 samples of silence, and the fade-in starts from zero.
    for (int j = out; j < out + 31 + 1; ++j) EXPECT_EQ(0.0f, b.L[at + j]) << j;
    double rising = 0;
    for (int j = out + 32; j < out + 31 + in; ++j) rising += std::fabs(b.L[at + j]);
    EXPECT_GT(rising, 0);
}

TEST_F(Proc, OutputLevelGlidesAfterAJumpButNotAfterARestart) {
    auto x = tone(1024, 0.5f);
    restart();
    Out a = play(x, nullptr, 1);
    restart({{14, -36}});
    Out b = play(x, nullptr, 1, 256, [](uint32_t blk, khost::EventList& ev) {
        if (blk == 2) ev.value(P_OUT_LEVEL, 0);
    });
    const double quiet = std::pow(10.0, -36.0 / 20), k = 1 - std::exp(-1 / (0.02 * SR));
    double g = quiet;
    int checked = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        if (i >= 512) g += (1 - g) * k;
        double want = a.L[i] * (i < 512 ? quiet : g);
        if (std::fabs(a.L[i]) < 1e-3) continue;
        EXPECT_NEAR(want, b.L[i], 1e-5 * std::fabs(a.L[i])) << i;
        ++checked;
    }
    EXPECT_GT(checked, 100);
    EXPECT_LT(g, 0.9);  // 512 samples are 32 ms: still on the way
}

TEST_F(Proc, InputReferenceNormalisesTheFirstPeakAndOnlyRises) {
    restart();
    Out a = play(tone(512, 1.0f), nullptr, 1);
    restart({{19, 0}});
    rec(*inst)->inPeakReset.store(true);
    Out b = play(tone(512, 0.25f), nullptr, 1);
    EXPECT_EQ(0.25, rec(*inst)->inPeak.load());
    for (size_t i = 0; i < a.L.size(); ++i) ASSERT_EQ(a.L[i], b.L[i]) << i;

    first.clear();
    play(tone(256, 0.5f), nullptr, 1);
    EXPECT_EQ(0.5, rec(*inst)->inPeak.load());
    play(tone(256, 0.1f), nullptr, 1);
    EXPECT_EQ(0.5, rec(*inst)->inPeak.load());
    rec(*inst)->inPeakReset.store(true);
    play(tone(256, 0.1f), nullptr, 1);
    EXPECT_FLOAT_EQ(0.1f, float(rec(*inst)->inPeak.load()));
}

TEST_F(Proc, EveryPortLayoutAndWidth) {
    auto l = tone(512, 0.5f), r = tone(512, 0.3f, 123.0);
    restart();
    Out monoL = play(l, nullptr, 1);
    restart();
    Out monoR = play(r, nullptr, 1);

    struct Case {
        uint32_t in, out;
        bool in64, out64;
    };
    for (Case c :
         {Case{1, 1, false, false}, Case{1, 2, false, false}, Case{2, 1, false, false}, Case{2, 2, false, false},
          Case{1, 1, true, true}, Case{2, 2, true, false}, Case{1, 2, false, true}, Case{2, 1, true, true}}) {
        SCOPED_TRACE(testing::Message() << c.in << " in " << c.out << " out " << c.in64 << c.out64);
        restart();
        Out o = play(l, c.in == 2 ? &r : nullptr, c.out, 256, {}, c.in64, c.out64);
        // The left input alone feeds the left (or only) output...
        ASSERT_EQ(monoL.L, o.L);
        if (c.out == 2) {
            // ...and a second output carries the right result only for a stereo pair.
            ASSERT_EQ(c.in == 2 ? monoR.L : monoL.L, o.R);
        }
    }
}

TEST_F(Proc, IdenticalStereoRunsOneAmplifierAndDivergenceClonesTheLeft) {
    const size_t n = 1536, split = 768;
    auto l = tone(n, 0.5f);
    auto r = l;
    for (size_t i = split; i < n; ++i) r[i] += proc::tone(i, 0.05f, 220.0);
    restart();
    Out refL = play(l, nullptr, 1);
    restart();
    Out refR = play(r, nullptr, 1);

    restart();
    std::vector<float> l1(l.begin(), l.begin() + split);
    Out same = play(l1, &l1, 2);
    Plugin* p = rec(*inst);
    const std::vector<double> right = p->ampR->fullCore.runner.held().x;
    Out more = play(l1, &l1, 2);  // identical again: the right amplifier must not move
    EXPECT_EQ(right, p->ampR->fullCore.runner.held().x);
    EXPECT_TRUE(p->rightMirrors);
    EXPECT_EQ(same.L, same.R);
    EXPECT_EQ(more.L, more.R);

    // The same runs again with the inputs parting half-way.
    restart();
    Out both = play(l, &r, 2);
    EXPECT_FALSE(p->rightMirrors);
    EXPECT_EQ(refL.L, both.L);
    // The right amplifier starts as the left one's copy: no start-up transient.
    EXPECT_EQ(refR.L, both.R);
}

TEST_F(Proc, SilenceGoesIdleWithExactZerosAndTheFirstSignalResumes) {
    restart();
    play(tone(512, 0.5f), nullptr, 2);
    // The tone rings out for a moment; then two seconds of silence.
    Out quiet = play(std::vector<float>(size_t(2.5 * SR), 0.0f), nullptr, 2, 512);
    Plugin* p = rec(*inst);
    ASSERT_TRUE(p->idle.load());
    EXPECT_EQ(0.0, p->cpuLoad.load());
    for (auto& m : p->meters) EXPECT_EQ(0.0, m.load());
    for (size_t i = quiet.L.size() - 512; i < quiet.L.size(); ++i) ASSERT_EQ(0.0f, quiet.L[i]);
    const std::vector<double> state = p->ampL->fullCore.runner.held().x;
    Bus in = Bus::floats(2, 512, 5e-7f), out = Bus::floats(2, 512, 9.0f);
    inst->process(512, &in, &out);
    EXPECT_EQ(state, p->ampL->fullCore.runner.held().x);  // not run at all
    for (auto& c : out.f32)
        for (float v : c) ASSERT_EQ(0.0f, v);

    // One sample at the threshold wakes it within the block.
    auto wake = tone(512, 0.5f);
    std::fill(wake.begin(), wake.begin() + 64, 0.0f);
    wake[0] = 1e-6f;
    Out back = play(wake, nullptr, 2, 512);
    EXPECT_FALSE(p->idle.load());
    float peak = 0;
    for (float v : back.L) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 1e-3f);
    EXPECT_EQ(back.L, back.R);
}

TEST_F(Proc, StalledHostRestartsFromThePrototype) {
    using namespace std::chrono_literals;
    auto x = tone(256, 0.5f);
    restart();
    Out fresh = play(x, nullptr, 1);

    // The prototype fits the defaults: the restart plays at once.
    restart();
    play(tone(512, 0.2f, 60.0), nullptr, 1);
    std::this_thread::sleep_for(250ms);
    Out after = play(x, nullptr, 1);
    EXPECT_EQ(fresh.L, after.L);
    EXPECT_EQ(0, rec(*inst)->fadeDir);

    // With "Gain" moved the prototype does not fit: the restart fades in over 150 ms.
    restart({{0, 8}});
    play(x, nullptr, 1);
    std::this_thread::sleep_for(250ms);
    play(x, nullptr, 1);
    Plugin* p = rec(*inst);
    EXPECT_EQ(+1, p->fadeDir);
    EXPECT_EQ(int32_t(std::lround(0.15 * SR)), p->fadeLen);
    EXPECT_EQ(256, p->fadePos);
}

}  // namespace
