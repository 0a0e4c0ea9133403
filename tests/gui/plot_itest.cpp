// Response curves from the plot job's private cores, and the job's life.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <thread>
#include <utility>
#include <vector>

#include "gui/gui.hpp"
#include "krt/amp.hpp"
#include "plugin/ampcache.hpp"
#include "plugin/paramtable.hpp"
#include "tests/deadline.hpp"
#include "tests/gui/xserver.hpp"
#include "tests/rig/inproc.hpp"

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

    h.set(P_BASS, 10);
    curves(h.p, cur, ref);
    EXPECT_GT(cur[10] - ref[10], 3) << "bass 10 lifts 40 Hz";
    EXPECT_NEAR(cur[I1K], 0, 0.5);
    EXPECT_NEAR(cur[119] - ref[119], 0, 3);

    h.set(P_TREBLE, 0);  // takes the top end down
    curves(h.p, cur, ref);
    EXPECT_LT(cur[110] - ref[110], -3) << "treble 0 at 9 kHz";

    // Preamp tap and speaker change the curves; the reference follows both.
    std::vector<double> base = ref;
    h.set(P_SIGNAL_TAP, 1);
    curves(h.p, cur, ref);
    ASSERT_EQ(ref.size(), 120u);
    double d = 0;
    for (int i = 0; i < 120; ++i) d = std::max(d, std::fabs(ref[i] - base[i]));
    EXPECT_GT(d, 0.1);
    h.set(P_SIGNAL_TAP, 0);
    h.set(P_SPEAKER, 1);
    curves(h.p, cur, ref);
    d = 0;
    for (int i = 0; i < 120; ++i) d = std::max(d, std::fabs(ref[i] - base[i]));
    EXPECT_GT(d, 1);
}

// The plot shows what is heard: its current curve is the response of the
// setting the audio path gives the amplifier, at settings where rounding,
// limits and switches come into play.
TEST(Curves, CurrentCurveIsTheResponseOfTheSettingThatPlays) {
    inproc::Host h;
    ASSERT_NE(h.p, nullptr);
    h.p->sampleRate = 16000;  // a rate the other tests build anyway
    std::vector<double> cur, ref;
    ASSERT_TRUE(waitForCurves(h.p, cur, ref));
    struct Case {
        const char* what;
        std::vector<std::pair<int, double>> set;
    } cases[] = {
        {"defaults", {}},
        {"knobs off centre", {{P_GAIN, 7.3}, {P_BASS, 0.4}, {P_MID, 9.9}, {P_TREBLE, 2}, {P_MASTER, 8}}},
        {"frequency half way rounds up, mismatch at its limit", {{P_FREQ, 2.5}, {P_MISMATCH, 10}}},
        {"switches", {{P_ULTRA_LO, 1}, {P_ULTRA_HI, 1}, {P_JACK, 1}, {P_OUT_TAP, 1}, {P_TAPER, 1.6}}},
        {"bal out and taper 1", {{P_BAL_OUT, 1}, {P_TAPER, 1}, {P_MID, 0}, {P_FREQ, 0}}},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < NPARAM; ++i) h.set(i, PD[i].def);
        for (auto [id, v] : c.set) h.set(id, v);
        curves(h.p, cur, ref);
        ASSERT_EQ(cur.size(), 120u) << c.what;
        // BAL OUT is part of the build; the plot's core is the simple-supply one.
        auto a = newAmp(h.p->sampleRate, h.p->cfgWant(), nullptr);
        ASSERT_NE(a, nullptr);
        h.p->applyTo(*a, true);
        krt::Core& core = a->fullCore;
        double r = std::abs(core.response(1000));
        for (int i = 0; i < 120; i += 7) {
            double f = 20 * std::pow(1000.0, i / 119.0);
            EXPECT_NEAR(cur[i], 20 * std::log10(std::abs(core.response(f)) / r), 1e-6) << c.what << " at " << f;
        }
    }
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
    g->setParam(P_OUT_LEVEL, 12);
    g->setParam(P_IN_LEVEL, 700);
    g->setParam(P_MISMATCH, 2);
    for (int i = 0; i < 3; ++i) h.tick();
    EXPECT_EQ(g->lastPlotRequest, last);
    g->setParam(P_BASS, 9);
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
