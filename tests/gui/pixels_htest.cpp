// What the embedded editor shows, read back from the X server.
#include <chrono>
#include <thread>

#include "assets/panel.hpp"
#include "tests/deadline.hpp"
#include "tests/gui/hostrig.hpp"

#define STB_IMAGE_STATIC
#define STBI_ONLY_JPEG
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

namespace {

using hostrig::Editor;
using hostrig::luma;
using hostrig::pixel;

// At width 1390 one picture pixel falls on one window pixel, so the two can be compared directly.
// Only the top 90 rows are read, because the knobs begin at y 98 (138 - 40) and their pointers
// would differ from the bare picture.
TEST_F(Editor, PanelAreaIsTheDecodedPicture) {
    open(1390);
    cairo_surface_t* s = shot();
    ASSERT_NE(s, nullptr);
    int w = 0, h = 0, comp = 0;
    unsigned char* px = stbi_load_from_memory(KRTPANEL_JPG, int(KRTPANEL_JPG_LEN), &w, &h, &comp, 3);
    ASSERT_NE(px, nullptr);
    int worst = 0;
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 1390; ++x) {
            uint32_t c = pixel(s, x, y);
            const unsigned char* q = px + (size_t(y) * w + x) * 3;
            worst = std::max({worst, std::abs(int(c >> 16 & 255) - q[0]), std::abs(int(c >> 8 & 255) - q[1]),
                              std::abs(int(c & 255) - q[2])});
        }
    stbi_image_free(px);
    cairo_surface_destroy(s);
    // One level per channel is allowed, and the single worst channel decides.
    EXPECT_LE(worst, 1);
}

TEST_F(Editor, PointerAndLeverFollowTheHostsValues) {
    open(1390);
    set(0, 0);
    tick();
    cairo_surface_t* low = shot();
    set(0, 10);
    set(6, 1);
    tick();
    cairo_surface_t* high = shot();
    // GAIN's light tip at -150 and +150 degrees.
    const double r = 0.84 * 40;
    // The sine of 150 degrees is 0.5 and its cosine -0.866, so both tips lie below the centre.
    // With r = 33.6 they are near (313, 167) and (347, 167).
    const double xl = 330 - r * 0.5, xh = 330 + r * 0.5, y = 138 + r * 0.8660254;
    EXPECT_GT(luma(low, xl, y), 200);
    // Each spot is also read in the other frame, so a pointer that stays put or leaves its old
    // stroke behind fails.
    EXPECT_LT(luma(high, xl, y), 160);
    EXPECT_GT(luma(high, xh, y), 200);
    EXPECT_LT(luma(low, xh, y), 160);
    // ULTRA HI: the rounded end of the lever, above the pivot when on.
    EXPECT_LT(luma(high, 470, 96), 120);
    EXPECT_GT(luma(low, 470, 96), 150);
    cairo_surface_destroy(low);
    cairo_surface_destroy(high);
}

TEST_F(Editor, WindowFollowsSetSizeAndRedrawsAtTheNewScale) {
    open(1200);
    uint32_t w = 900, h = 0;
    // The height goes in as 0 and must come back fitting the width; 506 is expected for 900.
    gui->adjust_size(pl(), &w, &h);
    XResizeWindow(d, parent, w, h);
    ASSERT_TRUE(gui->set_size(pl(), w, h));
    tick();
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(d, child(), &a));
    EXPECT_EQ(uint32_t(a.width), 900u);
    EXPECT_EQ(uint32_t(a.height), 506u);
    cairo_surface_t* s = shot();
    // The strip's dark background starts where 260 panel rows end at this scale.
    const double top = 260 * 900 / 1390.0;
    // The edge is near y 168.3. Reading 3 pixels to either side keeps clear of the blended row
    // between picture and strip.
    EXPECT_EQ(pixel(s, 5, top + 3), 0x191B1Fu);
    EXPECT_NE(pixel(s, 5, top - 3), 0x191B1Fu);
    cairo_surface_destroy(s);
}

TEST_F(Editor, PlotAppearsWithoutUserAction) {
    open(1200);
    // The plot job solves its cores' operating points directly, in
    // milliseconds, so the curve may already be there at the first frame.
    const int top = int(260 * 1200 / 1390.0 + 150);
    cairo_surface_t* s = nullptr;
    int blue = 0;
    auto end = std::chrono::steady_clock::now() + ktest::deadline(std::chrono::seconds(240));
    // A new picture is taken each round until enough curve pixels show or the deadline passes. A
    // timeout leaves blue below 300, so the check after the loop fails.
    while (blue < 300 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        inst->pump();
        s = shot();
        blue = kshot::countColour(s, 77, 163, 255, 8, 0, top + 40, 1200, 674);
        cairo_surface_destroy(s);
    }
    EXPECT_GE(blue, 300);
}

TEST_F(Editor, MeterBarsLightUpWhileTheAmpPlays) {
    // Processing may only start on an activated plug-in, so this order matters.
    ASSERT_TRUE(inst->activate(48000, 1, 256));
    ASSERT_TRUE(inst->startProcessing());
    open(1200);
    const double row = 260 * 1200 / 1390.0 + 36 + 6.5;  // V1B input, the first meter
    cairo_surface_t* before = shot();
    // Proves the well is dark before any sound, so that a changed pixel later comes from the
    // signal.
    EXPECT_EQ(pixel(before, 718, row), 0x0F1114u);  // empty well
    cairo_surface_destroy(before);
    khost::Bus in = khost::Bus::floats(2, 256), out = khost::Bus::floats(2, 256);
    // The phase runs on across blocks, which keeps the 55 Hz sine free of jumps at block borders.
    double ph = 0;
    for (int b = 0; b < 40; ++b) {
        for (int i = 0; i < 256; ++i) {
            in.f32[0][i] = in.f32[1][i] = float(0.8 * std::sin(ph));
            ph += 2 * M_PI * 55 / 48000;
        }
        inst->process(256, &in, &out);
        // Ticks the editor after every eighth block, about 43 ms of audio. The 40 blocks hold
        // about 213 ms in all.
        if (b % 8 == 7) tick();
    }
    tick();
    cairo_surface_t* after = shot();
    EXPECT_NE(pixel(after, 718, row), 0x0F1114u);
    cairo_surface_destroy(after);
}

}  // namespace
