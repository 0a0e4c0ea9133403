// The timer tick and the editor's callbacks against the real Plugin record:
// status line, meters, peak, try-lock, and the events queued for the host.
#include <gtest/gtest.h>

#include <X11/Xutil.h>

#include <cmath>
#include <future>
#include <thread>

#include "gui/gui.hpp"
#include "tests/gui/xserver.hpp"
#include "tests/rig/inproc.hpp"

namespace {

struct Tick : ::testing::Test {
    inproc::Host h;
    kgui::Gui* g = nullptr;
    void SetUp() override {
        // Asking for the display starts the X server and sets DISPLAY, so it has to come before
        // g_create, whose XOpenDisplay(nullptr) reads that variable. A failed assertion in SetUp
        // makes gtest skip the test body, so the tests may use g without a null check.
        ASSERT_NE(xserver::display(), nullptr);
        ASSERT_NE(h.p, nullptr);
        ASSERT_TRUE(g_create(h.pl, "x11", false));
        g = h.p->gui;
        ASSERT_NE(g, nullptr);
    }
};

TEST_F(Tick, StatusCpuFigureRefreshesEveryFifteenthTick) {
    h.p->sampleRate = 48000;
    h.p->cpuLoad.store(0.123);
    h.tick();
    // The load is a fraction of one core and is shown in whole percent, 0.123 as 12. The first
    // tick already writes the line.
    EXPECT_EQ(h.p->statusLine, "CPU 12 % of one core \xC2\xB7 48000 Hz \xC2\xB7 1x");
    EXPECT_EQ(g->statusText(), h.p->statusLine);
    h.p->cpuLoad.store(0.5);
    // Fourteen more ticks keep the old text although the load is now 0.5. The tick after the loop
    // is the fifteenth since the line was written and shows 50, and the count then starts again,
    // so 0.25 has to wait.
    for (int i = 1; i < 15; ++i) {
        h.tick();
        ASSERT_EQ(h.p->statusLine, "CPU 12 % of one core \xC2\xB7 48000 Hz \xC2\xB7 1x") << "tick " << i;
    }
    h.tick();
    EXPECT_EQ(h.p->statusLine, "CPU 50 % of one core \xC2\xB7 48000 Hz \xC2\xB7 1x");
    h.p->cpuLoad.store(0.25);
    h.tick();
    EXPECT_EQ(h.p->statusLine, "CPU 50 % of one core \xC2\xB7 48000 Hz \xC2\xB7 1x");
}

TEST_F(Tick, RateAndIdleChangesShowAtOnce) {
    h.p->sampleRate = 48000;
    h.p->active.store(true);
    h.tick();
    EXPECT_TRUE(g->metersActive);
    h.p->sampleRate = 44100;
    h.tick();
    // This is the tick right after the change, so a new rate does not wait for the fifteen-tick
    // refresh.
    EXPECT_EQ(h.p->statusLine, "CPU 0 % of one core \xC2\xB7 44100 Hz \xC2\xB7 1x");
    h.p->idle.store(true);
    h.tick();
    EXPECT_EQ(h.p->statusLine, "CPU 0 % of one core \xC2\xB7 44100 Hz \xC2\xB7 1x \xC2\xB7 idle (silent input)");
    // The plugin is still active here; being idle is enough to switch the meters off. The last
    // tick checks the other half, not idle but inactive.
    EXPECT_FALSE(g->metersActive);
    h.p->active.store(false);
    h.p->idle.store(false);
    h.tick();
    EXPECT_FALSE(g->metersActive);
}

TEST_F(Tick, MetersHoldPeaksAndDecayByPointEightFive) {
    h.p->meters[0].store(1.0);
    h.p->meters[5].store(120.0);
    h.tick();
    EXPECT_DOUBLE_EQ(g->meterHold[0], 1.0);
    h.p->meters[0].store(0.0);
    h.p->meters[5].store(0.0);
    // Powers of 0.85: 0.85, 0.85 * 0.85 = 0.7225, and 0.7225 * 0.85 = 0.614125.
    const double want[] = {0.85, 0.7225, 0.614125};
    for (double w : want) {
        h.tick();
        EXPECT_NEAR(g->meterHold[0], w, 1e-12);
    }
    EXPECT_NEAR(g->meterHold[5], 120 * 0.614125, 1e-9);
    h.p->meters[0].store(0.7);  // a new peak above the decayed hold takes over
    h.tick();
    // One more decay would have left about 0.522, so the stored 0.7 is the larger of the two and
    // becomes the hold.
    EXPECT_DOUBLE_EQ(g->meterHold[0], 0.7);
}

TEST_F(Tick, PeakAmpStatusAndReplot) {
    h.tick();
    EXPECT_EQ(g->peakDb, -999);
    h.p->inPeak.store(0.5);
    h.tick();
    // 20 * log10(0.5) is -6.0206 dB.
    EXPECT_NEAR(g->peakDb, -6.0206, 1e-4);
    EXPECT_EQ(g->ampStatus, 0);
    h.p->cfgCur.store(21);
    h.tick();
    EXPECT_EQ(g->ampStatus, 2);
    g->plotKey = "stale";
    // Taken after plotKey is set, so a different signature later can only come from the tick that
    // handles replot.
    std::string before = g->signature();
    h.p->replot.store(true);
    h.tick();
    EXPECT_TRUE(g->plotKey.empty());
    EXPECT_FALSE(h.p->replot.load());
    // Delivered cores must lead to a repaint, or nobody asks for the curves.
    EXPECT_TRUE(g->plotPending);
    EXPECT_NE(g->signature(), before);
}

TEST_F(Tick, BusyEditorMakesTheTickANoOp) {
    h.p->meters[1].store(0.9);
    h.p->cpuLoad.store(0.4);
    int age = h.p->statusAge;
    std::promise<void> held, done;
    // The lock must be held by another thread: guiM is recursive, so a try-lock from this thread
    // would succeed. The two promises make sure that the lock is taken before the tick and
    // released after it.
    std::thread other([&] {
        std::lock_guard<std::recursive_mutex> lock(h.p->guiM);
        held.set_value();
        done.get_future().wait();
    });
    held.get_future().wait();
    auto t0 = std::chrono::steady_clock::now();
    // A tick that waited for the mutex would hang here, because the other thread lets go only once
    // done is set below.
    h.tick();
    auto dt = std::chrono::steady_clock::now() - t0;
    done.set_value();
    other.join();
    EXPECT_LT(dt, std::chrono::milliseconds(100));
    EXPECT_EQ(g->meterHold[1], 0.0);
    EXPECT_TRUE(h.p->statusLine.empty());
    EXPECT_EQ(h.p->statusAge, age);
    h.tick();  // free again
    // The skipped tick lost nothing: the meter value was still stored and the next tick picks it
    // up.
    EXPECT_DOUBLE_EQ(g->meterHold[1], 0.9);
}

TEST_F(Tick, ValueChangesQueueOneGestureEachUnlessDragging) {
    g->setParam(P_BASS, 7);
    auto ev = h.queued();
    // A change outside a drag is wrapped in its own gesture: kind 1 opens it, kind 0 carries the
    // value and kind 2 closes it. The three events share one flush. Reading queued() also empties
    // the queue.
    ASSERT_EQ(ev.size(), 3u);
    EXPECT_EQ(ev[0].kind, 1);
    EXPECT_EQ(ev[1].kind, 0);
    EXPECT_EQ(ev[1].value, 7);
    EXPECT_EQ(ev[2].kind, 2);
    EXPECT_EQ(h.p->params[P_BASS].load(), 7);
    EXPECT_EQ(h.flushes, 1);

    g->setParam(P_BASS, 7);  // unchanged: nothing, not even a flush
    EXPECT_TRUE(h.queued().empty());
    EXPECT_EQ(h.flushes, 1);

    g->setParam(P_IN_LEVEL, 99999);  // limited to the range
    EXPECT_EQ(h.p->params[P_IN_LEVEL].load(), 5000);
    h.queued();

    g->gesture(0, true);
    g->setParam(P_GAIN, 6);
    g->setParam(P_GAIN, 6.5);
    g->gesture(4, false);  // not the open gesture: nothing
    g->gesture(2, true);   // closes GAIN's first
    g->gesture(2, false);
    // Two values fall inside one gesture on parameter 0. Opening parameter 2 first closes 0, which
    // gives 1, 0, 0, 2 for id 0 and then 1, 2 for id 2; the stray end for 4 adds nothing.
    ev = h.queued();
    ASSERT_EQ(ev.size(), 6u);
    const int kinds[] = {1, 0, 0, 2, 1, 2};
    const int ids[] = {0, 0, 0, 0, 2, 2};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(ev[i].kind, kinds[i]) << i;
        EXPECT_EQ(ev[i].id, ids[i]) << i;
    }
    EXPECT_EQ(h.p->dragParam, -1);
}

TEST_F(Tick, ResetPeakClearsThePeakForTheAudioThread) {
    h.p->inPeak.store(0.3);
    g->resetPeak();
    EXPECT_EQ(h.p->inPeak.load(), 0);
    EXPECT_TRUE(h.p->inPeakReset.load());
}

TEST_F(Tick, DestroyWhileDraggingEndsTheGesture) {
    g->gesture(5, true);
    // Drains the opening event, so what is queued afterwards comes from g_destroy alone.
    h.queued();
    int flushes = h.flushes;
    g_destroy(h.pl);
    auto ev = h.queued();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].kind, 2);
    EXPECT_EQ(ev[0].id, 5);
    EXPECT_EQ(h.p->dragParam, -1);
    EXPECT_GT(h.flushes, flushes);
    EXPECT_EQ(h.p->gui, nullptr);
    EXPECT_TRUE(h.live.empty());
}

}  // namespace

namespace {

// The tick's meter values in the real window: an amber bar at 80 %.
TEST_F(Tick, MeterBarShowsInTheWindow) {
    clap_window w{CLAP_WINDOW_API_X11, {}};
    w.x11 = 0;
    ASSERT_TRUE(g_set_size(h.pl, 1200, 674));
    ASSERT_TRUE(g_set_parent(h.pl, &w));
    ASSERT_TRUE(g_show(h.pl));
    // Runs one tick, waits until the server has handled the drawing, and reads a single pixel of
    // the meter as 0xRRGGBB.
    auto bar = [&] {
        h.tick();
        XSync(g->display, False);
        // The layout is 1390 units wide and the window 1200 pixels, so y is 260 * 1200 / 1390 =
        // 224.46, plus 60, cut to 284.
        XImage* im = XGetImage(g->display, g->window, 718, int(260 * 1200 / 1390.0 + 36 + 18 + 6), 1, 1, AllPlanes,
                               ZPixmap);
        unsigned long px = XGetPixel(im, 0, 0) & 0xFFFFFF;
        XDestroyImage(im);
        return px;
    };
    EXPECT_EQ(bar(), 0x0F1114u);  // inactive: the empty well
    h.p->active.store(true);
    h.p->meters[1].store(0.8);
    EXPECT_EQ(bar(), 0xE8B23Cu);
    h.p->meters[1].store(1.2);
    // A value of 1.2 is above full scale and turns the same pixel from amber to red.
    EXPECT_EQ(bar(), 0xFF3B2Au);
}

}  // namespace
