// Builders against a host that runs its audio thread and its main loop at
// the same time: a rebuilt amplifier arrives behind fades, a stale one is
// refused, deactivation cancels a build, a stale re-settle is refused.
#include <atomic>
#include <chrono>
#include <thread>

#include "tests/deadline.hpp"
#include "tests/proc/rig.hpp"

namespace {

using namespace std::chrono_literals;
using khost::Bus;
using proc::rec;

constexpr uint32_t BLOCK = 256;

// What the audio thread saw after one block.
struct Seen {
    int32_t cfg = 0;
    int32_t fadeDir = 0;
    bool pending = false;
    bool finite = true;
    float peak = 0;
    uint32_t zeros = 0;      // exact zeros in the block
    uint32_t tailZeros = 0;  // exact zeros at its end
};

// The host's audio thread: plays a tone block after block and delivers
// parameter changes handed to it by the main thread.
class AudioLoop {
public:
    explicit AudioLoop(khost::Instance& inst) : inst_(inst) {
        seen_.reserve(MAXB);
        thread_ = std::thread([this] { loop(); });
    }
    ~AudioLoop() { stop(); }

    void send(clap_id id, double v) {
        while (hasEvent_.load()) std::this_thread::sleep_for(1ms);
        evId_ = id;
        evValue_ = v;
        sentAt_.store(-1);
        hasEvent_.store(true);
        while (hasEvent_.load()) std::this_thread::sleep_for(1ms);
    }
    void stop() {
        stop_.store(true);
        if (thread_.joinable()) thread_.join();
    }
    long blocks() const { return blocks_.load(); }
    long sentAt() const { return sentAt_.load(); }
    // Only after stop().
    const std::vector<Seen>& seen() const { return seen_; }

private:
    static constexpr size_t MAXB = 20000;

    void loop() {
        auto in = Bus::floats(1, BLOCK), out = Bus::floats(1, BLOCK);
        uint64_t t = 0;
        while (!stop_.load() && seen_.size() < MAXB) {
            for (uint32_t i = 0; i < BLOCK; ++i) in.f32[0][i] = proc::tone(t + i, 0.5f);
            t += BLOCK;
            khost::EventList ev;
            bool sending = hasEvent_.load();
            if (sending) ev.value(evId_, evValue_);
            inst_.process(BLOCK, &in, &out, &ev);
            Plugin* p = rec(inst_);
            Seen s;
            s.cfg = p->cfgCur.load();
            s.fadeDir = p->fadeDir;
            s.pending = p->pending != nullptr;
            for (float v : out.f32[0]) {
                s.finite = s.finite && std::isfinite(v);
                s.peak = std::max(s.peak, std::fabs(v));
                s.zeros += v == 0.0f;
            }
            for (uint32_t i = BLOCK; i > 0 && out.f32[0][i - 1] == 0.0f; --i) ++s.tailZeros;
            seen_.push_back(s);
            if (sending) {
                sentAt_.store(long(seen_.size()) - 1);
                hasEvent_.store(false);
            }
            blocks_.store(long(seen_.size()));
        }
    }

    khost::Instance& inst_;
    std::thread thread_;
    std::atomic<bool> stop_{false}, hasEvent_{false};
    clap_id evId_ = 0;
    double evValue_ = 0;
    std::atomic<long> blocks_{0}, sentAt_{-1};
    std::vector<Seen> seen_;
};

// Runs the main loop until done() or the time is up.
template <class F>
bool mainLoopUntil(khost::Instance& inst, F done, std::chrono::seconds limit = 120s) {
    auto until = std::chrono::steady_clock::now() + ktest::deadline(limit);
    while (std::chrono::steady_clock::now() < until) {
        inst.pump();
        if (done()) return true;
        std::this_thread::sleep_for(2ms);
    }
    return false;
}

// Distinct keys in the order the audio thread played them, and the number of fade-outs.
std::pair<std::vector<int32_t>, int> story(const std::vector<Seen>& seen) {
    std::vector<int32_t> keys;
    int fadeOuts = 0;
    int32_t lastDir = 0;
    for (const Seen& s : seen) {
        if (keys.empty() || keys.back() != s.cfg) keys.push_back(s.cfg);
        if (s.fadeDir < 0 && lastDir >= 0) ++fadeOuts;
        lastDir = s.fadeDir;
    }
    return {keys, fadeOuts};
}

TEST(Builder, PowerSupplyChangeIsHeardOnlyOnceTheRebuiltAmpArrives) {
    auto inst = proc::active();
    Plugin* p = rec(*inst);
    AudioLoop audio(*inst);
    ASSERT_TRUE(mainLoopUntil(*inst, [&] { return audio.blocks() > 20; }));
    audio.send(16, 1);  // "As schematic, 50 Hz mains"
    ASSERT_TRUE(mainLoopUntil(*inst, [&] { return p->cfgCur.load() == 21; }));
    long swapSeenBy = audio.blocks();
    ASSERT_TRUE(mainLoopUntil(*inst, [&] { return audio.blocks() > swapSeenBy + 10; }));
    audio.stop();
    mainLoopUntil(
        *inst, [&] { return !p->retired.load(); }, 5s);

    const auto& seen = audio.seen();
    const long sent = audio.sentAt();
    long firstPending = -1;
    for (long b = 0; b < long(seen.size()); ++b) {
        const Seen& s = seen[size_t(b)];
        ASSERT_TRUE(s.finite) << b;
        ASSERT_LT(s.peak, 10.0f) << b;
        if (b < 20) continue;
        if (firstPending < 0 && s.pending) firstPending = b;
        if (b >= sent && firstPending < 0) {
            // Until the builder delivers, the old amplifier plays on untouched.
            EXPECT_EQ(1, s.cfg) << b;
            EXPECT_EQ(0, s.fadeDir) << b;
            EXPECT_EQ(0u, s.zeros) << b;
        }
    }
    ASSERT_GT(firstPending, sent + 1);  // settling takes more than a block
    const uint32_t fade = uint32_t(std::lround(0.003 * proc::SR));
    // The block that takes the record fades out over 3 ms and stays silent...
    EXPECT_EQ(BLOCK - fade, seen[size_t(firstPending)].tailZeros);
    EXPECT_EQ(1, seen[size_t(firstPending)].cfg);
    // ...and the next one swaps at its start and fades the new amplifier in.
    const Seen& next = seen[size_t(firstPending) + 1];
    EXPECT_FALSE(next.pending);
    EXPECT_EQ(21, next.cfg);
    EXPECT_EQ(0, next.fadeDir);
    EXPECT_EQ(0u, next.tailZeros);
    EXPECT_EQ((std::vector<int32_t>{1, 21}), story(seen).first);
    EXPECT_EQ(21, p->ampL->configKey);
    EXPECT_EQ(21, p->proto->configKey);
    EXPECT_FALSE(p->workerBusy.load());
    EXPECT_EQ(nullptr, p->retired.load());  // the main loop freed the old pair
}

// "Oversampling" rebuilds like the supply: the amplifier that runs at four
// times the rate arrives behind the fades, and the latency stays put.
TEST(Builder, OversamplingChangeSwapsInTheFactorItAsksFor) {
    auto inst = proc::active();
    Plugin* p = rec(*inst);
    const uint32_t latency = inst->latency().value_or(0);
    AudioLoop audio(*inst);
    ASSERT_TRUE(mainLoopUntil(*inst, [&] { return audio.blocks() > 20; }));
    audio.send(P_OVERSAMPLING, 2);  // 4x
    ASSERT_TRUE(mainLoopUntil(*inst, [&] { return p->cfgCur.load() == 4; }));
    long swapSeenBy = audio.blocks();
    ASSERT_TRUE(mainLoopUntil(*inst, [&] { return audio.blocks() > swapSeenBy + 10; }));
    audio.stop();
    for (const Seen& s : audio.seen()) {
        ASSERT_TRUE(s.finite);
        ASSERT_LT(s.peak, 10.0f);
    }
    EXPECT_EQ((std::vector<int32_t>{1, 4}), story(audio.seen()).first);
    EXPECT_EQ(1, story(audio.seen()).second);  // one fade-out, before the swap
    EXPECT_EQ(4, p->ampL->oversampling);
    EXPECT_EQ(latency, inst->latency().value_or(0));
}

TEST(Builder, TwoQuickChangesEndInTheFinalConfigurationWithOneChange) {
    auto inst = proc::active();
    Plugin* p = rec(*inst);
    AudioLoop audio(*inst);
    audio.send(16, 1);
    ASSERT_TRUE(mainLoopUntil(*inst, [&] { return p->workerBusy.load(); }));
    audio.send(16, 2);  // the build for 50 Hz mains is stale before it ends
    ASSERT_TRUE(mainLoopUntil(*inst, [&] { return p->cfgCur.load() == 41; }));
    long at = audio.blocks();
    ASSERT_TRUE(mainLoopUntil(*inst, [&] { return audio.blocks() > at + 5; }));
    audio.stop();

    auto [keys, fadeOuts] = story(audio.seen());
    EXPECT_EQ((std::vector<int32_t>{1, 41}), keys);
    EXPECT_EQ(1, fadeOuts);
    for (const Seen& s : audio.seen()) ASSERT_TRUE(s.finite);
    EXPECT_EQ(41, p->ampL->configKey);
    EXPECT_EQ(41, p->proto->configKey);
}

TEST(Builder, DeactivatingDuringARebuildCancelsItPromptly) {
    // A rate and key no other test builds: the rectified supply's mains
    // cycles keep the builder busy for a good tenth of a second at least,
    // where the simple supply's operating point is solved in milliseconds.
    constexpr double RATE = 44100;
    auto inst = proc::active(RATE);
    Plugin* p = rec(*inst);
    {
        AudioLoop audio(*inst);
        audio.send(16, 2);  // "As schematic, 60 Hz mains"
        ASSERT_TRUE(mainLoopUntil(*inst, [&] { return p->workerBusy.load(); }));
        EXPECT_TRUE(p->workerBusy.load());  // still building
        audio.stop();
    }
    auto t0 = std::chrono::steady_clock::now();
    inst->deactivate();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, ktest::deadline(2s));
    EXPECT_FALSE(p->workerBusy.load());
    EXPECT_EQ(nullptr, p->rebuilt.load());
    EXPECT_EQ(nullptr, p->pending);
    EXPECT_EQ(1, p->cfgCur.load());
    EXPECT_FALSE(p->cancelBuild.load());
    // A later activation builds for the wanted key on the main thread and plays.
    ASSERT_TRUE(inst->activate(RATE, 1, proc::MAXBLOCK));
    EXPECT_EQ(41, p->cfgCur.load());
}

TEST(Builder, AKeyChangeInTheBlockThatRestartsStillAsksForARebuild) {
    auto inst = proc::active();
    Plugin* p = rec(*inst);
    auto in = Bus::floats(1, 64, 0.1f), out = Bus::floats(1, 64);
    khost::EventList ev;
    ev.value(P_SUPPLY, 2);  // arrives with the first block, which restarts from the prototype
    inst->process(64, &in, &out, &ev);
    EXPECT_EQ(1, inst->callbackRequests());
    inst->pump();
    EXPECT_TRUE(p->workerBusy.load());
    inst->deactivate();
}

TEST(Builder, AStallDuringTheSwapFadeStillAdoptsTheRebuiltAmp) {
    auto inst = proc::active();
    Plugin* p = rec(*inst);
    // Short blocks, so that the 3 ms fade-out before a swap spans several.
    auto in = Bus::floats(1, 16, 0.1f), out = Bus::floats(1, 16);
    for (int i = 0; i < 4; ++i) inst->process(16, &in, &out);
    khost::EventList ev;
    ev.value(P_SUPPLY, 1);
    inst->process(16, &in, &out, &ev);
    // The host stops calling while the builder works.
    ASSERT_TRUE(mainLoopUntil(*inst, [&] { return p->rebuilt.load() != nullptr; }));
    // Past the stall limit, however quickly the builder delivered.
    std::this_thread::sleep_for(250ms);
    // This block takes the record and starts the fade-out, then finds the
    // stall and restarts: from the new amplifier, not the old one.
    inst->process(16, &in, &out);
    EXPECT_EQ(nullptr, p->pending);
    EXPECT_EQ(21, p->cfgCur.load());
    EXPECT_EQ(21, p->ampL->configKey);
    EXPECT_FALSE(p->workerBusy.load());
    for (int i = 0; i < 8; ++i) inst->process(16, &in, &out);
    EXPECT_NE(0.0f, out.f32[0][15]);
}

TEST(Builder, AReSettleOvertakenByAKnobIsRefusedAndAskedForAgain) {
    auto inst = proc::active();
    Plugin* p = rec(*inst);
    ASSERT_TRUE(proc::settleProto(*inst));  // the prototype fits the defaults
    auto in = Bus::floats(1, BLOCK, 0.01f), out = Bus::floats(1, BLOCK);
    khost::EventList ev;
    ev.value(P_GAIN, 7);
    inst->process(BLOCK, &in, &out, &ev);
    const krt::Amp* before = p->proto.get();
    ASSERT_TRUE(mainLoopUntil(*inst, [&] {
        inst->process(BLOCK, &in, &out);
        return p->resettleAsked.load() && p->workerBusy.load();
    }));
    // Let the builder finish for 7 without a process call to adopt it, then
    // move the knob again: the delivered prototype is stale when it arrives.
    ASSERT_TRUE(mainLoopUntil(*inst, [&] { return p->resettled.load() != nullptr; }));
    ev.clear();
    ev.value(P_GAIN, 3);
    inst->process(BLOCK, &in, &out, &ev);
    ASSERT_TRUE(mainLoopUntil(*inst, [&] {
        inst->process(BLOCK, &in, &out);
        return !p->resettleAsked.load();
    }));
    EXPECT_EQ(before, p->proto.get());  // refused: the prototype stays
    ASSERT_TRUE(proc::settleProto(*inst));
    EXPECT_NE(before, p->proto.get());
    EXPECT_EQ(0.3, p->proto->fullCore.setting.gain);
}

}  // namespace
