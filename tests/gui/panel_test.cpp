/*
 * Checks the panel picture embedded in the program as the background for the editor's moving
 * parts. One decoded copy is shared by the tests, and each of them first asserts that its pixels
 * are there, because the sampling code indexes them without a check. The tests cover the size, the
 * contrast under the knob pointers and the dark fittings against the plate. When KRT_MKPANEL is
 * defined, a last test runs that tool and compares its fresh drawing with the embedded picture
 * block by block.
 */
#include "assets/panel.hpp"

#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#define STB_IMAGE_STATIC
#define STBI_ONLY_JPEG
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

namespace {

constexpr int W = 1390, H = 260;

// Where the editor draws its live parts over the picture.
struct Knob {
    // Centre and radius in picture pixels, with y growing downwards.
    double x, y, r;
};
constexpr Knob KNOBS[6] = {{330, 138, 40}, {690, 138, 40},  {840, 138, 40},
                           {990, 138, 40}, {1140, 138, 40}, {1290, 138, 40}};
// Pointer strokes: dark from 0.12 r to 0.62 r, light tip from 0.72 r to 0.95 r.
constexpr double DARK_LUMA = 0.299 * 32 + 0.587 * 33 + 0.114 * 36;
constexpr double TIP_LUMA = 242;

struct Panel {
    int w = 0, h = 0, comp = 0;
    std::vector<unsigned char> px;
    Panel() {
        // The 3 forces RGB output, while comp still reports the channels stored in the file. If
        // decoding fails, px stays empty.
        unsigned char* d =
            stbi_load_from_memory(KRTPANEL_JPG, static_cast<int>(KRTPANEL_JPG_LEN), &w, &h, &comp, 3);
        if (d) px.assign(d, d + static_cast<size_t>(w) * h * 3);
        stbi_image_free(d);
    }
    double luma(double x, double y) const {
        // Rounds to the nearest pixel, three bytes each, row by row. The caller must keep the
        // point inside the picture.
        const unsigned char* p = &px[(static_cast<size_t>(std::lround(y)) * w + std::lround(x)) * 3];
        return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
    }
    // Typical faceplate tone: the median of a row that carries no fittings.
    double plate(int row) const {
        std::vector<double> v;
        for (int x = 0; x < w; ++x) v.push_back(luma(x, row));
        // Only the middle element has to be in place, so a partial sort is enough. For 1390 values
        // that is index 695.
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    }
};

const Panel& panel() {
    static const Panel p;
    return p;
}

TEST(Panel, EmbeddedPictureDecodesToTheFullPanel) {
    const Panel& p = panel();
    ASSERT_FALSE(p.px.empty());
    EXPECT_EQ(p.w, W);
    EXPECT_EQ(p.h, H);
    EXPECT_EQ(p.comp, 3);  // colour JPEG, no alpha
}

TEST(Panel, KnobBodiesCarryBothPointerStrokesAtEveryAngle) {
    const Panel& p = panel();
    ASSERT_FALSE(p.px.empty());
    for (const Knob& k : KNOBS) {
        double capMin = 255, skirtMax = 0;
        // 0 degrees points up, hence plus sine for x and minus cosine for y: at 90 degrees the
        // point lies right of the centre.
        for (int deg = -150; deg <= 150; deg += 5) {
            const double a = deg * M_PI / 180;
            for (double f = 0.2; f <= 0.56; f += 0.09)
                capMin = std::min(capMin, p.luma(k.x + f * k.r * std::sin(a), k.y - f * k.r * std::cos(a)));
            for (double f = 0.76; f <= 0.92; f += 0.04)
                skirtMax = std::max(skirtMax, p.luma(k.x + f * k.r * std::sin(a), k.y - f * k.r * std::cos(a)));
        }
        // DARK_LUMA is about 33, so even the darkest cap sample must be above about 113. Likewise
        // the brightest skirt sample must stay below 122.
        EXPECT_GT(capMin - DARK_LUMA, 80)
            << "dark stroke lost on the cap of knob at x " << k.x << ", cap luma " << capMin;
        EXPECT_GT(TIP_LUMA - skirtMax, 120)
            << "light tip lost on the skirt of knob at x " << k.x << ", skirt luma " << skirtMax;
    }
}

TEST(Panel, SocketsAndSwitchBushingsStandOutFromTheFaceplate) {
    const Panel& p = panel();
    ASSERT_FALSE(p.px.empty());
    const double plate = p.plate(250);
    struct Spot {
        const char* name;
        double x, y;
    };
    const Spot spots[] = {
        {"0 dB jack", 100, 150}, {"-15 dB jack", 196, 150}, {"ULTRA HI", 470, 140}, {"ULTRA LO", 560, 140}};
    for (const Spot& s : spots) {
        EXPECT_LT(p.luma(s.x, s.y), plate - 80) << s.name << " against a plate of luma " << plate;
    }
}

#ifdef KRT_MKPANEL
// Catches a tool edit that was never re-rendered into the asset (or an asset
// edited by hand). Blocks of 16 x 16 pixels are compared so that a moved
// label shows up, while JPEG loss and font hinting stay below the limits.
TEST(Panel, CheckedInPictureIsWhatTheToolDraws) {
    const Panel& p = panel();
    ASSERT_FALSE(p.px.empty());
    const std::string dir = KRT_REVIEW_DIR;
    const std::string cmd =
        std::string("\"") + KRT_MKPANEL + "\" \"" + dir + "/panel-fresh.jpg\" \"" + dir + "/panel-fresh.png\"";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // The PNG is lossless, so JPEG loss enters the comparison only through the embedded picture.
    // Cairo reports a failed read through the surface status, not through a null pointer.
    cairo_surface_t* s = cairo_image_surface_create_from_png((dir + "/panel-fresh.png").c_str());
    ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
    ASSERT_EQ(cairo_image_surface_get_width(s), W);
    ASSERT_EQ(cairo_image_surface_get_height(s), H);
    const unsigned char* d = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    double total = 0, worst = 0;
    // Only whole blocks count: 86 across and 16 down, which leaves out the last 14 columns and 4
    // rows.
    for (int by = 0; by + 16 <= H; by += 16) {
        for (int bx = 0; bx + 16 <= W; bx += 16) {
            double sum = 0;
            for (int y = by; y < by + 16; ++y) {
                for (int x = bx; x < bx + 16; ++x) {
                    uint32_t v;
                    // Cairo stores a pixel as a native-endian 32-bit word, so red is found by
                    // shifting, whatever the byte order. Rows are stride bytes apart.
                    std::memcpy(&v, d + y * stride + 4 * x, 4);
                    const unsigned char* q = &p.px[(static_cast<size_t>(y) * W + x) * 3];
                    sum += std::abs(int(v >> 16 & 0xff) - q[0]) + std::abs(int(v >> 8 & 0xff) - q[1]) +
                           std::abs(int(v & 0xff) - q[2]);
                }
            }
            const double mean = sum / (16 * 16 * 3);
            total += mean;
            // The worst block decides, since a local change drowns in the overall mean: one block
            // off by 40 among 1376 adds only 0.03.
            worst = std::max(worst, mean);
        }
    }
    cairo_surface_destroy(s);
    EXPECT_LT(worst, 12.0) << "mean difference " << total / ((W / 16) * (H / 16))
                           << "; redraw with: cmake --build <build> --target krt-panel-jpg";
}
#endif

}  // namespace
