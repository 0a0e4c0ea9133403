// kgui::Gui::pump with a real window on a private X server: pointer events
// sent to the editor window become parameter writes and gestures.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cmath>
#include <memory>

#include "gui/ohx.hpp"
#include "tests/gui/rig.hpp"
#include "tests/rig/xevents.hpp"
#include "tools/shot/xvfb.hpp"

namespace {

class Input : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server = new kshot::Xvfb();
        if (!server->start()) {
            delete server;
            server = nullptr;
        }
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    void SetUp() override {
        ASSERT_NE(server, nullptr) << "Xvfb did not start";
        d = XOpenDisplay(server->name().c_str());
        ds = XOpenDisplay(server->name().c_str());
        ASSERT_TRUE(d && ds);
        ohx::addDisplay(d);  // as create registers the plug-in's connection
        r = std::make_unique<rig::Rig>(1200);
        r->g.display = d;
        ASSERT_TRUE(r->g.openWindow(0));
        XMapWindow(d, r->g.window);
        XSync(d, False);
        s = 1200 / 1390.0;
        pump();
        r->writes.clear();
    }
    void TearDown() override {
        if (r) r->g.release();
        r.reset();
        if (ds) XCloseDisplay(ds);
        if (d) {
            ohx::removeDisplay(d);
            XCloseDisplay(d);
        }
    }

    // Device point of a panel point and of a strip point.
    double px(double x) const { return x * s; }
    double sy(double y) const { return 260 * s + y; }

    void send(XEvent& e, long mask) { xev::send(ds, r->g.window, e, mask); }
    void button(int type, double x, double y, unsigned b, Time t) {
        xev::button(ds, r->g.window, type, x, y, b, t);
    }
    void press(double x, double y, unsigned b = 1, Time t = 1000) { button(ButtonPress, x, y, b, t); }
    void release(double x, double y, Time t = 1100) { button(ButtonRelease, x, y, 1, t); }
    void click(double x, double y, Time t = 1000) {
        press(x, y, 1, t);
        release(x, y, t + 50);
    }
    void motion(double x, double y) { xev::motion(ds, r->g.window, x, y); }
    void leave() { xev::leave(ds, r->g.window); }
    void pump() {
        ohx::Guard guard;  // as the timer tick runs it
        XSync(d, False);   // the round trip brings every event sent so far
        r->g.pump();
    }

    // A mark drawn straight onto the window; a repaint covers it again.
    void mark() {
        GC gc = XCreateGC(ds, r->g.window, 0, nullptr);
        XSetForeground(ds, gc, 0xFF00FF);
        XFillRectangle(ds, r->g.window, gc, 0, 0, 4, 4);
        XFreeGC(ds, gc);
        XSync(ds, False);
    }
    bool marked() {
        XSync(d, False);  // the editor's drawing reaches the server first
        XImage* im = XGetImage(ds, r->g.window, 1, 1, 1, 1, AllPlanes, ZPixmap);
        unsigned long p = XGetPixel(im, 0, 0);
        XDestroyImage(im);
        return (p & 0xFFFFFF) == 0xFF00FF;
    }

    static kshot::Xvfb* server;
    Display* d = nullptr;
    Display* ds = nullptr;
    std::unique_ptr<rig::Rig> r;
    double s = 1;
};
kshot::Xvfb* Input::server = nullptr;

TEST_F(Input, DragOnGainIsOneGestureAndStopsAtTheEnd) {
    double x = px(330), y = px(138);
    press(x, y);
    motion(x, y - 62.5 * s);
    pump();
    EXPECT_DOUBLE_EQ(r->v[0], 7.5);
    motion(x, y - 125 * s);
    motion(x, y - 200 * s);
    leave();  // leaving the window does not end the drag
    pump();
    EXPECT_DOUBLE_EQ(r->v[0], 10);
    EXPECT_EQ(r->g.dragKnob, 0);
    release(x, y - 200 * s);
    pump();
    ASSERT_EQ(r->gestures.size(), 2u);
    EXPECT_EQ(r->gestures[0], std::make_pair(0, true));
    EXPECT_EQ(r->gestures[1], std::make_pair(0, false));
    EXPECT_EQ(r->g.dragKnob, -1);
    for (size_t i = 1; i < r->writes.size(); ++i) EXPECT_GT(r->writes[i].second, r->writes[i - 1].second);
}

TEST_F(Input, StripKnobDragUsesTwoHundredStripUnits) {
    double x = kgui::KN_X[1], y = sy(72);  // OUTPUT from 0 dB (position 6)
    press(x, y);
    motion(x, y - 100);  // half the range: +5 positions, +30 dB, limited to +24
    release(x, y - 100);
    pump();
    EXPECT_DOUBLE_EQ(r->v[14], 24);
    ASSERT_EQ(r->gestures.size(), 2u);
    EXPECT_EQ(r->gestures[0], std::make_pair(14, true));
}

TEST_F(Input, WheelNotchMovesAFifthOfAPosition) {
    struct Case {
        double x, y;  // device point
        unsigned button;
        int param;
        double start, want;
    };
    const double S = 1200 / 1390.0;
    const Case cases[] = {
        {330 * S, 138 * S, 4, 0, 5.0, 5.2},     // GAIN up
        {690 * S, 138 * S, 5, 1, 5.0, 4.8},     // BASS down
        {990 * S, 138 * S, 5, 3, 2.0, 2.0},     // FREQUENCY: 4.8 rounds back to 800 Hz
        {1120, 260 * S + 72, 4, 14, 0.0, 1.0},  // OUTPUT: 6.2 positions is +1.2 dB, to 0.5 dB
        {905, 260 * S + 72, 5, 18, 8.0, 7.8},   // TUBE MISMATCH
        {450, 260 * S + 60, 4, 20, 0.0, 1.0},   // SPEAKER column: up is on
        {450, 260 * S + 60, 5, 20, 1.0, 0.0},   // ... down is off
        {150, 260 * S + 60, 4, 15, 1.0, 0.0},   // POT TAPER steps up
    };
    for (const Case& c : cases) {
        r->v[c.param] = c.start;
        press(c.x, c.y, c.button);
        pump();
        EXPECT_NEAR(r->v[c.param], c.want, 1e-12) << "param " << c.param << " button " << c.button;
    }
    EXPECT_TRUE(r->gestures.empty());
}

TEST_F(Input, DoubleClickResetsInputToHundredMillivolts) {
    r->v[12] = 1000;
    double x = kgui::KN_X[0], y = sy(72);
    click(x, y, 5000);
    press(x, y, 1, 5300);
    pump();
    EXPECT_DOUBLE_EQ(r->v[12], 100);
    // Only the first press started a drag.
    ASSERT_EQ(r->gestures.size(), 2u);
    EXPECT_EQ(r->gestures[0], std::make_pair(12, true));
    EXPECT_EQ(r->gestures[1], std::make_pair(12, false));
    EXPECT_EQ(r->g.dragKnob, -1);
}

TEST_F(Input, ClicksFarApartStartTwoDrags) {
    r->v[12] = 1000;
    double x = kgui::KN_X[0], y = sy(72);
    click(x, y, 5000);
    click(x, y, 5350);
    pump();
    EXPECT_DOUBLE_EQ(r->v[12], 1000);
    EXPECT_EQ(r->gestures.size(), 4u);
}

TEST_F(Input, DoubleClickDefaultsOfEachKnobKind) {
    struct Case {
        double x, y;
        int param;
        double start, want;
    };
    const double S = 1200 / 1390.0;
    const Case cases[] = {{990 * S, 138 * S, 3, 0, 2},       // FREQUENCY: 800 Hz
                          {1290 * S, 138 * S, 5, 9.1, 5},    // MASTER
                          {1120, 260 * S + 72, 14, -12, 0},  // OUTPUT: 0 dB
                          {905, 260 * S + 72, 18, 1.5, 8}};  // TUBE MISMATCH: 8 %
    Time t = 10000;
    for (const Case& c : cases) {
        r->v[c.param] = c.start;
        click(c.x, c.y, t);
        click(c.x, c.y, t + 200);
        pump();
        EXPECT_DOUBLE_EQ(r->v[c.param], c.want) << "param " << c.param;
        t += 10000;
    }
}

TEST_F(Input, ClicksOnSwitchesJacksAndSettingsColumns) {
    struct Case {
        double x, y;  // device point
        int param;
        double start, want;
    };
    const double S = 1200 / 1390.0;
    const double T = 260 * S;
    const Case cases[] = {
        {470 * S, 140 * S, 6, 0, 1},                          // ULTRA HI on
        {470 * S, 180 * S, 6, 1, 0},                          // ... and off, on the lever's lower end
        {560 * S, 100 * S, 7, 0, 1},                          // ULTRA LO
        {196 * S, 150 * S, 8, 0, 1},                          // -15 dB jack
        {110 * S, 160 * S, 8, 1, 0},                          // 0 dB jack
        {450, T + 100, 20, 0, 1},                             // SPEAKER toggles
        {450, T + 40, 20, 1, 0},     {60, T + 120, 9, 0, 1},  // OUTPUT tap
        {550, T + 80, 21, 0, 1},                              // TAP
        {350, T + 80, 17, 1, 0},                              // BAL OUT
        {150, T + 60, 15, 1, 0},                              // POT TAPER upper half: Log 10 % to Log 15 %
        {150, T + 60, 15, 0, 0},                              // ... where it stays
        {250, T + 120, 16, 1, 2},                             // SUPPLY lower half steps down
        {250, T + 120, 16, 2, 2},
    };
    Time t = 1000;
    for (const Case& c : cases) {
        r->v[c.param] = c.start;
        click(c.x, c.y, t += 1000);
        pump();
        EXPECT_DOUBLE_EQ(r->v[c.param], c.want) << "param " << c.param << " at " << c.x << ", " << c.y;
    }
}

TEST_F(Input, ClicksInGapsAndOnBarePanelDoNothing) {
    const double S = 1200 / 1390.0;
    const double T = 260 * S;
    const double spots[][2] = {{112, T + 80}, {212, T + 80},    {512, T + 80},       {450, T + 20},
                               {620, T + 80}, {20 * S, 20 * S}, {1385 * S, 250 * S}, {760 * S, 40 * S}};
    Time t = 1000;
    for (auto& p : spots) click(p[0], p[1], t += 1000);
    pump();
    EXPECT_TRUE(r->writes.empty());
    EXPECT_TRUE(r->gestures.empty());
    EXPECT_EQ(r->peakResets, 0);
}

TEST_F(Input, ReferenceLineSwitchesToAutomaticThenResetsThePeak) {
    r->v[19] = 1;
    click(1010, sy(145), 1000);
    pump();
    EXPECT_DOUBLE_EQ(r->v[19], 0);
    EXPECT_EQ(r->peakResets, 0);
    click(1010 + 80, sy(140), 3000);
    pump();
    EXPECT_EQ(r->peakResets, 1);
    EXPECT_DOUBLE_EQ(r->v[19], 0);
}

TEST_F(Input, RepaintsOnlyWhenWhatIsShownChanges) {
    double x = px(330), y = px(138);
    motion(x, y);
    pump();
    EXPECT_EQ(r->g.hover, 0);
    EXPECT_TRUE(r->g.hoverActive);
    mark();
    ASSERT_TRUE(marked());
    pump();  // nothing happened
    EXPECT_TRUE(marked());
    motion(x + 5, y + 5);  // still over GAIN
    pump();
    EXPECT_TRUE(marked());
    motion(px(760), px(40));  // bare panel
    pump();
    EXPECT_EQ(r->g.hover, -1);
    EXPECT_FALSE(r->g.hoverActive);
    EXPECT_FALSE(marked());
    mark();
    r->v[4] = 7;  // a parameter changed behind the editor's back (host automation)
    pump();
    EXPECT_FALSE(marked());
}

TEST_F(Input, HoverNamesSwitchesAndJacks) {
    struct Case {
        double x, y;
        int id;
    };
    const Case cases[] = {{470, 140, 20}, {560, 100, 21}, {100, 150, 30}, {196, 160, 31},
                          {470, 220, -1}, {1140, 130, 4}, {30, 30, -1}};
    for (const Case& c : cases) {
        motion(px(c.x), px(c.y));
        pump();
        EXPECT_EQ(r->g.hover, c.id) << c.x << ", " << c.y;
        EXPECT_EQ(r->g.hoverActive, c.id >= 0);
    }
    leave();
    pump();
    EXPECT_EQ(r->g.hover, -1);
}

TEST_F(Input, WindowDestroyedByTheServerIsDropped) {
    XDestroyWindow(ds, r->g.window);
    XSync(ds, False);
    pump();
    EXPECT_EQ(r->g.window, 0u);
    EXPECT_EQ(r->g.surface, nullptr);
    pump();  // and nothing is drawn any more
    EXPECT_EQ(r->g.window, 0u);
}

}  // namespace
