// Every sample rate a host or a conformance tool may activate at: each one
// activates, plays a bass note at the default setting with finite, bounded
// output at a level close to the 48 kHz result, and deactivates again. One
// instance walks through its group of rates as a host does on a rate change.
//
// Activation settles an amplifier for 1.5 s of simulated time at the host
// rate, so its cost grows with the rate; the groups keep each test program
// short and the signal is shorter at the highest rates.
#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include "krt/amp.hpp"
#include "tests/rates/rig.hpp"

namespace {

using rates::rec;

constexpr double FADE_IN = 0.15;  // a restart that jumps to the default knobs fades in this long
constexpr double BOUND = 10;      // the divergence guard passes nothing larger (20 dB over full scale)

struct Group {
    const char* name;
    std::vector<double> rates;
};

void PrintTo(const Group& g, std::ostream* os) { *os << g.name; }

// 1000 and 2000 Hz are below any host's list; at them the cabinet's 1 kHz
// normalisation point falls on DC and on Nyquist.
const Group GROUPS[] = {
    {"Low", {1234.5678, 8000, 11025, 12345.678, 16000, 22050, 2000, 1000}},
    {"Mid", {32000, 44100, 48000, 88200, 96000}},
    {"High", {176400, 192000}},
    {"Very_high", {352800, 384000}},
    {"R705600", {705600}},
    {"R768000", {768000}},
};

struct Played {
    std::vector<float> out;
    bool finite = true;
    bool mirrored = true;  // the right channel equals the left, as the inputs do
    double peak = 0;
};

// seconds of the plucked note, stereo with equal channels, in blocks of 512;
// the first block restarts the amplifier and sets the speaker switch.
Played play(khost::Instance& inst, double fs, double seconds, bool speaker) {
    Played p;
    const size_t n = size_t(seconds * fs);
    const std::vector<float> x = rates::pluckAt(fs, n);
    p.out.reserve(n);
    for (size_t at = 0; at < n; at += 512) {
        const uint32_t k = uint32_t(std::min<size_t>(512, n - at));
        auto in = khost::Bus::floats(2, k), out = khost::Bus::floats(2, k, 9.0f);
        for (uint32_t c = 0; c < 2; ++c)
            std::copy(x.begin() + long(at), x.begin() + long(at + k), in.f32[c].begin());
        khost::EventList ev;
        if (at == 0) ev.value(20, speaker ? 1 : 0);
        EXPECT_EQ(CLAP_PROCESS_CONTINUE, inst.process(k, &in, &out, &ev));
        for (uint32_t i = 0; i < k; ++i) {
            const float y = out.f32[0][i];
            p.finite = p.finite && std::isfinite(y) && std::isfinite(out.f32[1][i]);
            p.mirrored = p.mirrored && y == out.f32[1][i];
            p.peak = std::max(p.peak, double(std::fabs(y)));
            p.out.push_back(y);
        }
    }
    return p;
}

double seconds(double fs) { return fs > 200000 ? 0.2 : 0.25; }

// Output of the same note at 48 kHz, by speaker switch, played once per program.
const std::vector<float>& reference(bool speaker) {
    static std::map<bool, std::vector<float>> made;
    auto it = made.find(speaker);
    if (it == made.end()) {
        khost::Instance inst(rates::module());
        EXPECT_TRUE(inst.create());
        EXPECT_TRUE(inst.activate(48000, 1, 512));
        EXPECT_TRUE(inst.startProcessing());
        it = made.emplace(speaker, play(inst, 48000, 0.25, speaker).out).first;
    }
    return it->second;
}

// Samples the guard muted: with a note playing, an exact zero is a muted sample.
size_t zeros(const std::vector<float>& y, double fs, double from) {
    size_t n = 0;
    for (size_t i = size_t(std::ceil(from * fs)); i < y.size(); ++i) n += y[i] == 0.0f;
    return n;
}

// Returns the level against the 48 kHz reference, in dB.
double checkPlayed(const Played& p, double fs, double end, bool speaker) {
    SCOPED_TRACE(speaker ? "speaker on" : "speaker off");
    EXPECT_TRUE(p.finite);
    EXPECT_TRUE(p.mirrored);
    EXPECT_LT(p.peak, BOUND);
    EXPECT_EQ(0u, zeros(p.out, fs, FADE_IN));
    const double r = rates::rms(p.out, fs, FADE_IN, end);
    const double r48 = rates::rms(reference(speaker), 48000, FADE_IN, end);
    EXPECT_GT(r48, 0.05);  // the reference itself is a clearly audible note
    // Within 3 dB of the 48 kHz level: the note lies well inside every band here.
    EXPECT_GT(r, r48 / std::sqrt(2.0));
    EXPECT_LT(r, r48 * std::sqrt(2.0));
    return 20 * std::log10(r / r48);
}

class RateGroup : public ::testing::TestWithParam<Group> {};

TEST_P(RateGroup, ActivatesPlaysAndDeactivatesAtEveryRate) {
    khost::Instance inst(rates::module());
    ASSERT_TRUE(inst.create());
    for (double fs : GetParam().rates) {
        SCOPED_TRACE(testing::Message() << fs << " Hz");
        const auto t0 = std::chrono::steady_clock::now();
        ASSERT_TRUE(inst.activate(fs, 1, 4096));
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        RecordProperty("activation_s_at_" + std::to_string(int(std::lround(fs))), std::to_string(took));
        ASSERT_TRUE(inst.startProcessing());

        const double end = seconds(fs);
        const double dB = checkPlayed(play(inst, fs, end, false), fs, end, false);
        std::printf("%11.4f Hz: activation %6.2f s, level %+.2f dB re 48 kHz", fs, took, dB);
        // Where the cabinet's 7 kHz break-up corner is at or above Nyquist.
        if (fs <= 14000) {
            inst.reset();
            std::printf(", speaker on %+.2f dB", checkPlayed(play(inst, fs, end, true), fs, end, true));
        }
        // The network converges at every rate, settling included.
        const int fails = rec(inst)->ampL->fullCore.runner.fails;
        EXPECT_EQ(0, fails);
        std::printf(", Newton failures %d\n", fails);

        inst.stopProcessing();
        inst.deactivate();
        EXPECT_FALSE(inst.isActive());
        EXPECT_FALSE(rec(inst)->active.load());
        EXPECT_EQ(nullptr, rec(inst)->ampL);
        EXPECT_EQ(nullptr, rec(inst)->ampR);
        EXPECT_EQ(nullptr, rec(inst)->proto);
    }
    EXPECT_TRUE(inst.logMessages().empty());
}

INSTANTIATE_TEST_SUITE_P(Rates, RateGroup, ::testing::ValuesIn(GROUPS),
                         [](const testing::TestParamInfo<Group>& g) { return std::string(g.param.name); });

}  // namespace
