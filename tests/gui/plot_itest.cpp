// Response curves from the plot job's private cores, and the job's life.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "gui/gui.hpp"
#include "tests/deadline.hpp"
#include "tests/rig/inproc.hpp"
#include "tests/gui/xserver.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Runs curves until the job has delivered; false on timeout.
bool waitForCurves(Plugin* p, std::vector<double>& cur, std::vector<double>& ref, double seconds = 240) {
    auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        curves(p, cur, ref);
        if (!cur.empty()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Index of the point nearest 1 kHz: f_i = 20 * 1000^(i/119).
constexpr int I1K = 67;

TEST(Curves, EmptyUntilTheJobDeliversThenOneHundredTwentyPointsReOneKilohertz) {
    inproc::Host h;
    ASSERT_NE(h.p, nullptr);
    std::vector<double> cur{1, 2}, ref{3};
    curves(h.p, cur, ref);
    EXPECT_TRUE(cur.empty());
    EXPECT_TRUE(ref.empty());
    EXPECT_TRUE(h.p->plotBusy.load() || h.p->replot.load());
    ASSERT_TRUE(waitForCurves(h.p, cur, ref));
    EXPECT_TRUE(h.p->replot.load());
    ASSERT_EQ(cur.size(), 120u);
    ASSERT_EQ(ref.size(), 120u);
    EXPECT_NEAR(cur[I1K], 0, 0.5);
    // The default setting is the reference setting.
    for (int i = 0; i < 120; ++i) EXPECT_NEAR(cur[i], ref[i], 1e-9) << i;

    h.p->params[1].store(10);  // BASS 10
    curves(h.p, cur, ref);
    EXPECT_GT(cur[10] - ref[10], 3) << "bass 10 lifts 40 Hz";
    EXPECT_NEAR(cur[I1K], 0, 0.5);
    EXPECT_NEAR(cur[119] - ref[119], 0, 3);

    h.p->params[4].store(0);  // TREBLE 0 takes the top end down
    curves(h.p, cur, ref);
    EXPECT_LT(cur[110] - ref[110], -3) << "treble 0 at 9 kHz";

    // Preamp tap and speaker change the curves; the reference follows both.
    std::vector<double> base = ref;
    h.p->params[21].store(1);
    curves(h.p, cur, ref);
    ASSERT_EQ(ref.size(), 120u);
    double d = 0;
    for (int i = 0; i < 120; ++i) d = std::max(d, std::fabs(ref[i] - base[i]));
    EXPECT_GT(d, 0.1);
    h.p->params[21].store(0);
    h.p->params[20].store(1);
    curves(h.p, cur, ref);
    d = 0;
    for (int i = 0; i < 120; ++i) d = std::max(d, std::fabs(ref[i] - base[i]));
    EXPECT_GT(d, 1);
}

TEST(Curves, EditorRequestsThemWithoutUserActionAndNotForLevelKnobs) {
    ASSERT_NE(xserver::display(), nullptr);
    inproc::Host h;
    ASSERT_TRUE(g_create(h.pl, "x11", false));
    clap_window w{CLAP_WINDOW_API_X11, {}};
    w.x11 = 0;  // the root window
    ASSERT_TRUE(g_set_parent(h.pl, &w));
    ASSERT_TRUE(g_show(h.pl));
    kgui::Gui* g = h.p->gui;
    auto end = Clock::now() + ktest::deadline(std::chrono::seconds(240));
    while (g->curCurve.empty() && Clock::now() < end) {
        h.tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(33));
    }
    ASSERT_EQ(g->curCurve.size(), 120u);
    ASSERT_EQ(g->refCurve.size(), 120u);
    double last = g->lastPlotRequest;
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    g->setParam(14, 12);   // OUTPUT
    g->setParam(12, 700);  // INPUT
    g->setParam(18, 2);    // mismatch
    for (int i = 0; i < 3; ++i) h.tick();
    EXPECT_EQ(g->lastPlotRequest, last);
    g->setParam(1, 9);  // BASS
    h.tick();
    EXPECT_GT(g->lastPlotRequest, last);
    EXPECT_GT(g->curCurve[10], g->refCurve[10]);
}

TEST(Curves, DestroyDuringARunningJobReturnsPromptly) {
    inproc::Host h;
    ASSERT_NE(h.p, nullptr);
    // A rate nobody built yet: the job has a whole build and settle ahead of it.
    h.p->sampleRate = 37800;
    std::vector<double> cur, ref;
    curves(h.p, cur, ref);
    ASSERT_TRUE(h.p->plotBusy.load());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto t0 = Clock::now();
    h.destroy();
    EXPECT_LT(Clock::now() - t0, ktest::deadline(std::chrono::seconds(3)));
}

}  // namespace
