// kgui::Gui::drawTo into image surfaces: what each control looks like for
// the parameter values behind it.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/gui/rig.hpp"

#define STB_IMAGE_STATIC
#define STBI_ONLY_JPEG
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include "assets/panel.hpp"

namespace {

using rig::Frame;
using rig::Rig;

struct WithPanel : Rig {
    explicit WithPanel(int w = 1390) : Rig(w) { g.panel = kgui::decodePanel(); }
    ~WithPanel() { g.release(); }
};

// Point on the light tip of panel knob i when it points at deg.
std::pair<double, double> tip(int i, double deg) {
    const auto& k = kgui::KRTKNOB[i];
    double a = deg * M_PI / 180;
    return {k.x + 0.84 * k.r * std::sin(a), k.y - 0.84 * k.r * std::cos(a)};
}

TEST(Frame, PanelAreaIsTheDecodedPictureAtScaleOne) {
    WithPanel r;
    Frame f(r.g);
    int w = 0, h = 0, comp = 0;
    unsigned char* px = stbi_load_from_memory(KRTPANEL_JPG, int(KRTPANEL_JPG_LEN), &w, &h, &comp, 3);
    ASSERT_NE(px, nullptr);
    // Rows above the pointers, levers and plug carry the picture untouched.
    int worst = 0;
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 1390; ++x) {
            uint32_t c = f.at(x, y);
            const unsigned char* q = px + (size_t(y) * w + x) * 3;
            worst = std::max({worst, std::abs(int(c >> 16 & 255) - q[0]), std::abs(int(c >> 8 & 255) - q[1]),
                              std::abs(int(c & 255) - q[2])});
        }
    stbi_image_free(px);
    EXPECT_LE(worst, 1);
}

TEST(Frame, MissingPanelLeavesTheImageAreaDark) {
    Rig r;  // no decoded panel
    Frame f(r.g);
    EXPECT_EQ(f.at(20, 20), 0x0A0A0Au);
    EXPECT_EQ(f.at(1380, 60), 0x0A0A0Au);
}

TEST(Frame, KnobPointerFollowsItsValueOverThreeHundredDegrees) {
    WithPanel r;
    for (int i : {0, 1, 5}) {
        r.v[kgui::KPARAM[i]] = 0;
        Frame low(r.g);
        r.v[kgui::KPARAM[i]] = 10;
        Frame high(r.g);
        auto [xl, yl] = tip(i, -150);
        auto [xh, yh] = tip(i, 150);
        EXPECT_GT(low.luma(xl, yl), 200) << "knob " << i;
        EXPECT_LT(high.luma(xl, yl), 160) << "knob " << i;
        EXPECT_GT(high.luma(xh, yh), 200) << "knob " << i;
        EXPECT_LT(low.luma(xh, yh), 160) << "knob " << i;
        r.v[kgui::KPARAM[i]] = 5;
    }
}

TEST(Frame, FrequencyPointerSnapsToItsFivePositions) {
    struct Case {
        double value, deg;
    };
    const Case cases[] = {{2.4, 0}, {4.6, 60}, {-1, -60}, {0.6, -30}, {3.2, 30}, {9, 60}};
    for (const Case& c : cases) {
        WithPanel r;
        r.v[3] = c.value;
        Frame f(r.g);
        for (double deg : kgui::KRTFPOS) {
            auto [x, y] = tip(3, deg);
            if (deg == c.deg)
                EXPECT_GT(f.luma(x, y), 200) << c.value << " at " << deg;
            else
                EXPECT_LT(f.luma(x, y), 160) << c.value << " at " << deg;
        }
    }
}

TEST(Frame, SwitchLeverPointsUpWhenOn) {
    WithPanel r;
    Frame off(r.g);
    r.v[6] = 1;
    Frame on(r.g);
    // The dark outline of the lever's rounded end lies 44 units above or below the pivot.
    EXPECT_LT(on.luma(470, 140 - 44), 120);
    EXPECT_GT(off.luma(470, 140 - 44), 150);
    EXPECT_LT(off.luma(470, 140 + 44), 120);
    EXPECT_GT(on.luma(470, 140 + 44), 150);
    // ULTRA LO stays down.
    EXPECT_LT(on.luma(560, 140 + 44), 120);
    EXPECT_TRUE(rig::near(on.at(470, 140 - 30), 216, 218, 223, 4));
}

TEST(Frame, PlugSitsInTheJackInUse) {
    WithPanel r;
    Frame j0(r.g);
    r.v[8] = 1;
    Frame j15(r.g);
    EXPECT_TRUE(rig::near(j0.at(100 + 26, 150), 224, 56, 42, 30));
    EXPECT_FALSE(rig::near(j0.at(196 + 26, 150), 224, 56, 42, 30));
    EXPECT_TRUE(rig::near(j15.at(196 + 26, 150), 224, 56, 42, 30));
    EXPECT_FALSE(rig::near(j15.at(100 + 26, 150), 224, 56, 42, 30));
}

// Strip units equal pixels at width 1200; the strip starts at this row.
constexpr double STRIP = 260 * 1200 / 1390.0;

TEST(Frame, MeterBarColourFollowsDriveAndActivity) {
    struct Case {
        int k;
        double h;
        bool active, preTap;
        int r, g, b;  // colour of the bar's first pixel; the well's when no bar
    };
    const Case cases[] = {
        {0, 0.3, true, false, 62, 194, 90},   // green
        {1, 0.8, true, false, 232, 178, 60},  // 0.8/1.5 is above 0.7 of the 100 % mark: amber
        {2, 1.2, true, false, 255, 59, 42},   // over the limit: red
        {5, 450, true, false, 255, 59, 42},   // power over 300 W
        {5, 100, true, false, 62, 194, 90},   // 100 W of 375
        {0, 0.8, false, false, 15, 17, 20},   // meters idle: no bar
        {3, 0.8, true, true, 15, 17, 20},     // after the preamp the power-amp meters rest
        {2, 0.8, true, true, 232, 178, 60},   // ... the preamp ones do not
    };
    for (const Case& c : cases) {
        Rig r(1200);
        r.g.meterHold[c.k] = c.h;
        r.g.metersActive = c.active;
        r.v[21] = c.preTap ? 1 : 0;
        Frame f(r.g);
        double y = STRIP + 36 + 18 * c.k + 6.5;
        EXPECT_TRUE(rig::near(f.at(718, y), c.r, c.g, c.b, 4))
            << "meter " << c.k << " at " << c.h << std::hex << " got " << f.at(718, y);
    }
    // A full power bar reaches its end; 450 W is the full scale of 375 W and more.
    Rig r(1200);
    r.g.metersActive = true;
    r.g.meterHold[5] = 450;
    Frame f(r.g);
    EXPECT_TRUE(rig::near(f.at(797, STRIP + 36 + 90 + 6.5), 255, 59, 42, 4));
}

TEST(Frame, StripKnobPointerCoversItsRange) {
    struct Case {
        int id, param;
        double low, high;
    };
    const Case cases[] = {{9, 12, 1, 5000}, {10, 14, -36, 24}, {11, 18, 0, 10}};
    for (const Case& c : cases) {
        Rig r(1200);
        double x = kgui::KN_X[c.id - 9];
        r.v[c.param] = c.low;
        Frame lo(r.g);
        r.v[c.param] = c.high;
        Frame hi(r.g);
        // The pointer runs 6..19 units from the centre; look at 15 units out.
        double dx = 15 * std::sin(150 * M_PI / 180), dy = -15 * std::cos(150 * M_PI / 180);
        EXPECT_GT(lo.luma(x - dx, STRIP + 72 + dy), 200) << c.id;
        EXPECT_LT(lo.luma(x + dx, STRIP + 72 + dy), 60) << c.id;
        EXPECT_GT(hi.luma(x + dx, STRIP + 72 + dy), 200) << c.id;
        EXPECT_LT(hi.luma(x - dx, STRIP + 72 + dy), 60) << c.id;
    }
}

TEST(Frame, HoverAndDragHighlightTheirControl) {
    WithPanel r;
    Frame plain(r.g);
    r.g.hover = 1;
    Frame hovered(r.g);
    r.g.hover = -1;
    r.g.dragKnob = 4;
    Frame dragged(r.g);
    auto ring = [](int i) {
        return std::pair{kgui::KRTKNOB[i].x, kgui::KRTKNOB[i].y - 1.08 * kgui::KRTKNOB[i].r};
    };
    auto [x1, y1] = ring(1);
    auto [x4, y4] = ring(4);
    EXPECT_TRUE(rig::near(hovered.at(x1, y1), 255, 211, 77, 20));
    EXPECT_FALSE(rig::near(plain.at(x1, y1), 255, 211, 77, 20));
    EXPECT_TRUE(rig::near(dragged.at(x4, y4), 255, 211, 77, 20));
    EXPECT_FALSE(rig::near(dragged.at(x1, y1), 255, 211, 77, 20));
}

// Plot area in strip units: level L at 1 kHz, range -25..15 dB.
double plotY(double L) { return STRIP + 150 + 260 - (L + 25) * 224 / 40; }

TEST(Frame, PlotDrawsTheCurvesItIsGiven) {
    Rig r(1200);
    r.plotCur.assign(120, 0.0);
    r.plotRef.assign(120, -10.0);
    Frame f(r.g);
    EXPECT_EQ(r.plotRequests, 1);
    ASSERT_EQ(r.g.curCurve.size(), 120u);
    double x = 58 + 1124 * 30 / 119.0;
    EXPECT_TRUE(rig::near(f.at(x, plotY(0)), 77, 163, 255, 10));
    // The reference is dashed: some pixel along a short stretch carries it.
    bool seen = false;
    for (double xx = x; xx < x + 16; xx += 1) seen = seen || rig::near(f.at(xx, plotY(-10)), 141, 145, 154, 10);
    EXPECT_TRUE(seen);
}

TEST(Frame, WideCurvesWidenTheRangeAndLabelEveryTenDecibels) {
    // -50..+30 dB: range -55..+35 dB, more than 60 dB, so level lines every 10 dB.
    Rig r(1200);
    r.plotCur.assign(120, 0.0);
    r.plotCur[0] = -50;
    r.plotCur[119] = 30;
    r.plotRef.assign(120, 0.0);
    Frame f(r.g);
    auto y = [](double L) { return STRIP + 150 + 260 - (L + 55) * 224 / 90; };
    const double x = 595;  // between the 500 and 600 Hz grid lines, clear of the curves
    // A one-unit line may straddle two pixel rows: look at the brightest of three.
    auto peak = [&](double L) { return std::max({f.luma(x, y(L) - 1), f.luma(x, y(L)), f.luma(x, y(L) + 1)}); };
    for (double L : {-55.0, -45.0, -15.0, 25.0}) EXPECT_GT(peak(L), 30) << L;
    for (double L : {-50.0, -20.0, 30.0}) EXPECT_LT(peak(L), 25) << L;
}

TEST(Frame, EmptyPlotShowsNoCurve) {
    Rig r(1200);  // requestPlot hands out nothing, as before the cores arrive
    Frame f(r.g);
    int blue = 0;
    for (double x = 60; x < 1180; x += 3)
        for (double L = -25; L <= 15; L += 0.5) blue += rig::near(f.at(x, plotY(L)), 77, 163, 255, 10);
    EXPECT_EQ(blue, 0);
}

TEST(Frame, PlotRequestsOnlyForResponseParametersAndAtMostEveryTenthSecond) {
    Rig r(1200);
    r.plotCur.assign(120, 0.0);
    r.plotRef.assign(120, 0.0);
    { Frame f(r.g); }
    ASSERT_EQ(r.plotRequests, 1);
    r.v[14] = 6;    // OUTPUT
    r.v[12] = 500;  // INPUT
    r.v[16] = 2;    // supply
    { Frame f(r.g); }
    EXPECT_EQ(r.plotRequests, 1);
    EXPECT_FALSE(r.g.plotPending);
    // BASS, right after the last request: held back. The request is dated
    // ahead, so that a frame drawn slowly (an instrumented build on a busy
    // machine takes over a tenth of a second) still falls inside the hold.
    r.v[1] = 10;
    r.g.lastPlotRequest = kgui::now() + 60;
    { Frame f(r.g); }
    EXPECT_EQ(r.plotRequests, 1);
    EXPECT_TRUE(r.g.plotPending);
    r.g.lastPlotRequest = kgui::now() - 0.12;  // a tenth of a second and more has passed
    { Frame f(r.g); }
    EXPECT_EQ(r.plotRequests, 2);
    EXPECT_FALSE(r.g.plotPending);
}

TEST(Frame, SignatureMovesOnlyWithVisibleChange) {
    Rig r(1200);
    std::string a = r.g.signature();
    EXPECT_EQ(a, r.g.signature());
    r.g.meterHold[0] = 0.001;  // far below one step of the meter's log scale
    EXPECT_EQ(a, r.g.signature());
    r.g.meterHold[0] = 0.5;
    std::string b = r.g.signature();
    EXPECT_NE(a, b);
    r.status = "CPU 4 % of one core";
    EXPECT_NE(b, r.g.signature());
    std::string c = r.g.signature();
    r.v[3] = 3;
    EXPECT_NE(c, r.g.signature());
}

}  // namespace
