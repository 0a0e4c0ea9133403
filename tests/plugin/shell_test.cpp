// Inside the shell: the prototype cache, the editor's events on their way to
// the host, and the freeing of hand-off records.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "krt/amp.hpp"
#include "plugin/ampcache.hpp"
#include "plugin/handoff.hpp"
#include "plugin/params.hpp"
#include "tests/rig/inproc.hpp"
#include "tools/host/host.hpp"

namespace {

// Prototype builds are the slow part: a low rate keeps them short, and the
// mapping tests build at this rate too.
constexpr double RATE = 16000;

// Takes the samples by value and processes that copy in place, so the caller can send the same
// input through several amps. The amp's own state moves on with each call.
std::vector<float> run(krt::Amp& a, std::vector<float> x) {
    a.process(x.data(), int(x.size()));
    return x;
}

// A fixed seed gives the same samples on every call, which lets two amps be compared on identical
// input.
std::vector<float> noise(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-1, 1);
    std::vector<float> x(n);
    for (float& v : x) v = d(rng);
    return x;
}

// The cache is shared by the whole process, so the first activation may or may not build. The
// strict comparison therefore starts from counts taken after it.
TEST(AmpCache, SecondInstanceBuildsNothing) {
    inproc::Host a, b;
    size_t before = protoBuilds();
    ASSERT_TRUE(a.pl->activate(a.pl, RATE, 1, 256));
    EXPECT_LE(protoBuilds() - before, 1u);  // none when another test got there first
    size_t builds = protoBuilds(), count = protoCount();
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(b.pl->activate(b.pl, RATE, 1, 256));
    double copySeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(builds, protoBuilds());
    EXPECT_EQ(count, protoCount());
    // A generous bound that separates copying a cached prototype from building one; the counters
    // above are the exact check.
    EXPECT_LT(copySeconds, 1.0);
    ASSERT_TRUE(a.p->ampL && a.p->ampR && a.p->proto);
    EXPECT_EQ(1, a.p->proto->configKey);
    EXPECT_EQ(RATE, a.p->proto->sampleRate);
    EXPECT_EQ(1, a.p->cfgCur.load());
    // The two instances share the build but not the object: each holds a prototype of its own.
    EXPECT_NE(a.p->proto.get(), b.p->proto.get());
    a.pl->deactivate(a.pl);
    EXPECT_FALSE(a.p->ampL || a.p->ampR || a.p->proto);
}

// One copy is taken before another is played and altered, one after. If playing leaked into the
// cached prototype, the later copy would start from a different state and its output would differ;
// the comparison is exact, sample by sample.
TEST(AmpCache, CopiesAreIndependentOfThePrototype) {
    auto before = newAmp(RATE, 1, nullptr);
    auto played = newAmp(RATE, 1, nullptr);
    run(*played, noise(4096, 1));
    played->target.gain = 1;
    auto after = newAmp(RATE, 1, nullptr);
    auto x = noise(2048, 2);
    EXPECT_EQ(run(*before, x), run(*after, x));
}

TEST(AmpCache, CancelledBuildReturnsNullAndCachesNothing) {
    // A rate other than RATE, so the other tests here can't already have cached this pair and
    // turned the build into a copy.
    const double rate = 12000;
    // Set before the call, so the build meets the cancel request from the start.
    std::atomic<bool> cancel{true};
    size_t count = protoCount(), builds = protoBuilds();
    EXPECT_EQ(nullptr, newAmp(rate, 11, &cancel));
    EXPECT_EQ(count, protoCount());
    // A cancelled build still counts as a build, though the number of prototypes stays the same.
    // The retry below thus makes it two builds and one new prototype.
    EXPECT_EQ(builds + 1, protoBuilds());
    // The next request for the same pair builds again.
    auto a = newAmp(rate, 11, nullptr);
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(builds + 2, protoBuilds());
    EXPECT_EQ(count + 1, protoCount());
    EXPECT_EQ(11, a->configKey);
    EXPECT_EQ(0, a->fullCore.setting.supply);
    EXPECT_EQ(1, a->fullCore.setting.balOut);
}

// The third field of a queue entry picks the event: 1 begins a gesture, 0 carries a value, 2 ends
// the gesture. A host needs them in this order to group the change.
TEST(EditorEvents, ForwardedInOrderAsHostEvents) {
    inproc::Host d;
    {
        std::lock_guard<std::mutex> lock(d.p->guiQM);
        d.p->guiQ.push_back({4, 0, 1});
        d.p->guiQ.push_back({4, 6.5, 0});
        d.p->guiQ.push_back({4, 0, 2});
    }
    khost::EventList out;
    d.pl->get_extension(d.pl, CLAP_EXT_PARAMS);
    par_flush(d.pl, nullptr, out.output());
    ASSERT_EQ(3u, out.size());
    EXPECT_TRUE(d.p->guiQ.empty());
    const uint16_t types[3] = {CLAP_EVENT_PARAM_GESTURE_BEGIN, CLAP_EVENT_PARAM_VALUE,
                               CLAP_EVENT_PARAM_GESTURE_END};
    for (uint32_t i = 0; i < 3; ++i) {
        const clap_event_header* h = out.at(i);
        EXPECT_EQ(types[i], h->type);
        EXPECT_EQ(CLAP_CORE_EVENT_SPACE_ID, h->space_id);
        EXPECT_EQ(0u, h->time);
        EXPECT_EQ(0u, h->flags);
        // Sizes follow the CLAP structs on a 64-bit build: a 16-byte header plus a 4-byte id gives
        // 20 for a gesture, while the value event reaches 56 with its cookie, note fields, padding
        // and double.
        EXPECT_EQ(i == 1 ? 56u : 20u, h->size);
    }
    auto* v = reinterpret_cast<const clap_event_param_value*>(out.at(1));
    EXPECT_EQ(4u, v->param_id);
    EXPECT_EQ(6.5, v->value);
    // -1 is CLAP's wildcard: the change applies to the parameter as a whole, not to one note,
    // port, channel or key.
    EXPECT_EQ(-1, v->note_id);
    EXPECT_EQ(-1, v->port_index);
    EXPECT_EQ(-1, v->channel);
    EXPECT_EQ(-1, v->key);
    EXPECT_EQ(nullptr, v->cookie);
    EXPECT_EQ(4u, reinterpret_cast<const clap_event_param_gesture*>(out.at(2))->param_id);

    // A full host list or no list at all still empties the queue.
    for (int i = 0; i < 3; ++i) d.p->guiQ.push_back({1, 2, 0});
    khost::EventList small;
    // With room for one event, the first is delivered and the other two are dropped instead of
    // waiting for the next flush.
    small.setCapacity(1);
    par_flush(d.pl, nullptr, small.output());
    EXPECT_EQ(1u, small.size());
    EXPECT_TRUE(d.p->guiQ.empty());
    d.p->guiQ.push_back({1, 2, 0});
    par_flush(d.pl, nullptr, nullptr);
    EXPECT_TRUE(d.p->guiQ.empty());
}

// The caller owns the record until it is stored in a hand-off slot; from then on the plugin must
// free it.
AmpPair* record(int cfg) {
    auto* r = new AmpPair;
    r->cfg = cfg;
    return r;
}

TEST(Handoff, RetiredRecordsAreFreedOnTheMainThread) {
    inproc::Host d;
    AmpPair* a = record(1);
    // Retired records form a chain through next, so the main-thread call has to walk the list and
    // not stop at its head.
    a->next = record(11);
    d.p->retired.store(a);
    d.p->callbackAsked.store(true);
    pl_main(d.pl);
    EXPECT_EQ(nullptr, d.p->retired.load());
    EXPECT_FALSE(d.p->callbackAsked.load());
}

TEST(Handoff, DeactivationFreesEverySlot) {
    inproc::Host d;
    ASSERT_TRUE(d.pl->activate(d.pl, RATE, 1, 64));
    // Filled by hand after activation, to put every slot and flag in use at the same moment, as if
    // deactivation struck in the middle of a switch.
    d.p->rebuilt.store(record(11));
    d.p->resettled.store(record(1));
    d.p->retired.store(record(21));
    d.p->pending = record(31);
    d.p->fadeDir = -1;
    d.p->switching = true;
    d.p->workerBusy.store(true);
    d.p->resettleAsked.store(true);
    d.pl->deactivate(d.pl);
    EXPECT_EQ(nullptr, d.p->rebuilt.load());
    EXPECT_EQ(nullptr, d.p->resettled.load());
    EXPECT_EQ(nullptr, d.p->retired.load());
    EXPECT_EQ(nullptr, d.p->pending);
    EXPECT_EQ(0, d.p->fadeDir);
    EXPECT_FALSE(d.p->switching);
    EXPECT_FALSE(d.p->workerBusy.load());
    EXPECT_FALSE(d.p->resettleAsked.load());
}

// The plugin is created straight from FACTORY, and the khost instance merely lends its host side,
// so the host outlives the plugin and its timer list can be read after destroy().
TEST(Teardown, DestroyUnregistersTheEditorTimer) {
    khost::Module unused;
    khost::Instance host(unused);
    const clap_plugin* pl = FACTORY.create_plugin(&FACTORY, host.host(), KRT_PLUGIN_ID_TEXT);
    ASSERT_NE(nullptr, pl);
    ASSERT_TRUE(pl->init(pl));
    auto* ts = static_cast<const clap_host_timer_support*>(
        host.host()->get_extension(host.host(), CLAP_EXT_TIMER_SUPPORT));
    // other is a control: it must still be registered afterwards, which shows that destroy()
    // removes its own timer and not whatever it finds.
    clap_id other = 0, mine = 0;
    ASSERT_TRUE(ts->register_timer(host.host(), 100, &other));
    ASSERT_TRUE(ts->register_timer(host.host(), 33, &mine));
    // Set by hand in place of an opened editor; this id is what destroy() goes by.
    self(pl)->timerId = int32_t(mine);
    pl->destroy(pl);
    auto left = host.timers();
    ASSERT_EQ(1u, left.size());
    EXPECT_EQ(other, left[0].id);
}

// The second request is swallowed while the first is outstanding. pl_main clears the mark, so the
// third reaches the host and brings the count to 2.
TEST(Handoff, AskMainRequestsOnceUntilServed) {
    inproc::Host d;
    ask_main(d.p);
    ask_main(d.p);
    EXPECT_EQ(1, d.callbacks);
    pl_main(d.pl);
    ask_main(d.p);
    EXPECT_EQ(2, d.callbacks);
}

}  // namespace
