/*
 * Draws the toggle widget into small in-memory cairo images and checks the pixels that come out.
 * Canvas owns one image, draws a widget on it and offers the probes: a single pixel, a count of
 * matching pixels in a box, and raw rows for exact comparison. The parameterised test covers the
 * lever positions, and the tests after it cover absent texts, moved origins and several widgets
 * side by side. They share the widget's geometry: dots 13 to the right of its x, the first 61
 * below its y and the last 54 further down.
 */
#include "gui/toggle.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Rgb {
    int r, g, b;
};
// Colours expected from the widget, repeated here by hand. They have to follow its palette if that
// changes.
constexpr Rgb LIT{255, 217, 138};
constexpr Rgb UNLIT{80, 83, 90};
constexpr Rgb STRIP{25, 27, 31};

// One widget on a strip-coloured canvas, 1:1.
struct Canvas {
    static constexpr int W = 200, H = 150;
    static constexpr double X = 100;
    // The surface must be declared before the context, since members are initialised in this order
    // and cairo_create needs the surface.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, W, H);
    cairo_t* cr = cairo_create(s);

    Canvas() {
        cairo_set_source_rgb(cr, STRIP.r / 255.0, STRIP.g / 255.0, STRIP.b / 255.0);
        cairo_paint(cr);
    }
    ~Canvas() {
        cairo_destroy(cr);
        cairo_surface_destroy(s);
    }
    void draw(int selected, int count, const char* title, const char* caption) {
        static const char* const OPTS[3] = {"TOP", "MID", "LOW"};
        static const char* const OPTS2[2] = {"TOP", "LOW"};
        ohw::toggle(cr, X, 0, selected, count, title, count == 3 ? OPTS : OPTS2, caption, true);
        // Cairo may hold back drawing; without the flush the pixel reads below could see old data.
        cairo_surface_flush(s);
    }
    // Coordinates are truncated to whole pixels and not checked, so callers must stay inside W by
    // H.
    Rgb at(double x, double y) const {
        const unsigned char* d = cairo_image_surface_get_data(s);
        uint32_t px;
        // An RGB24 pixel is a native-endian 32-bit word with red in bits 16 to 23. Rows are stride
        // bytes apart, and memcpy reads the word without an aliasing problem.
        std::memcpy(&px, d + static_cast<int>(y) * cairo_image_surface_get_stride(s) + 4 * static_cast<int>(x), 4);
        return {static_cast<int>((px >> 16) & 0xff), static_cast<int>((px >> 8) & 0xff),
                static_cast<int>(px & 0xff)};
    }
    // Raw bytes of rows y0 up to but not including y1. Comparing two results is meaningful for
    // canvases of equal width, which have the same stride.
    std::string rows(int y0, int y1) const {
        const unsigned char* d = cairo_image_surface_get_data(s);
        const int stride = cairo_image_surface_get_stride(s);
        return std::string(reinterpret_cast<const char*>(d + y0 * stride), (y1 - y0) * stride);
    }
    // Pixels close to c inside [x0, x1) x [y0, y1).
    int count(Rgb c, int x0, int y0, int x1, int y1, int tol = 6) const {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += near(at(x, y), c, tol);
        return n;
    }
    static bool near(Rgb a, Rgb b, int tol) {
        return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
    }
};

// Perceived brightness from 0 to 255. The bare strip colour comes to about 27, well under both
// limits used for the lever, 45 and 150.
double luma(Rgb c) { return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b; }

struct Case {
    int count, selected;
    const char* lever;  // where the lever shows: "up", "mid" or "down"
};

class ToggleCase : public ::testing::TestWithParam<Case> {};

TEST_P(ToggleCase, LightsOneDotBoldensOneLabelAndPointsTheLever) {
    const Case c = GetParam();
    Canvas cv;
    cv.draw(c.selected, c.count, "TITLE", "caption");
    // Three positions sit 27 apart, two sit 54 apart, so the first and last dots are at y 61 and
    // 115 in both layouts.
    const double step = c.count == 3 ? 27 : 54;
    for (int i = 0; i < c.count; ++i) {
        const Rgb dot = cv.at(Canvas::X + 13, 61 + step * i);
        const Rgb want = i == c.selected ? LIT : UNLIT;
        EXPECT_TRUE(Canvas::near(dot, want, 3)) << "dot " << i << ": " << dot.r << "," << dot.g << "," << dot.b;
        // The option name in the lit colour only for the selected row; the
        // label area starts right of the dots.
        const int base = static_cast<int>(66 + step * i);
        // For the middle of three the baseline is 93 and the box covers rows 82 to 95, close
        // enough around one label to leave its neighbours out.
        const int lit = cv.count(LIT, Canvas::X + 24, base - 11, Canvas::W, base + 3);
        if (i == c.selected) {
            // Smoothed edges blend into the strip, so just the solid parts of the letters match
            // the colour; a handful is enough.
            EXPECT_GT(lit, 5) << "label " << i;
        } else {
            EXPECT_EQ(lit, 0) << "label " << i;
        }
    }
    // Chrome shows at the lever's ball and not where the other positions are.
    const std::string lever = c.lever;
    // The ball's two end positions, 57 and 119, lie symmetrically around the nut at 88.
    const double up = luma(cv.at(Canvas::X, 57)), down = luma(cv.at(Canvas::X, 119));
    const double mid = luma(cv.at(Canvas::X - 6, 88));  // inside the nut's hole, off the shaft
    // Comparing two truth values checks both directions at once: bright where the lever is, and
    // not bright where it is not.
    EXPECT_EQ(up > 150, lever == "up") << up;
    EXPECT_EQ(down > 150, lever == "down") << down;
    EXPECT_EQ(mid > 150, lever == "mid") << mid;
    if (lever != "mid") {
        EXPECT_LT(mid, 45);
    }
}

INSTANTIATE_TEST_SUITE_P(Positions, ToggleCase,
                         ::testing::Values(Case{2, 0, "up"}, Case{2, 1, "down"}, Case{3, 0, "up"},
                                           Case{3, 1, "mid"}, Case{3, 2, "down"}),
                         // Stable names: ctest selects each case by name in a fresh process.
                         [](const ::testing::TestParamInfo<Case>& i) {
                             // gtest needs unique names made of letters, digits and underscores;
                             // Case{3, 1} becomes of3_sel1.
                             return "of" + std::to_string(i.param.count) + "_sel" +
                                    std::to_string(i.param.selected);
                         });

TEST(Toggle, NullTitleAndCaptionLeaveTheRestAlone) {
    Canvas full, bare;
    full.draw(1, 3, "POT TAPER", "gain, bass, treble");
    bare.draw(1, 3, nullptr, nullptr);
    // Between title and caption the two are pixel for pixel the same.
    EXPECT_EQ(full.rows(46, 131), bare.rows(46, 131));
    // And the title and caption really are what differs.
    EXPECT_NE(full.rows(26, 44), bare.rows(26, 44));
    EXPECT_NE(full.rows(133, 148), bare.rows(133, 148));
    // With tolerance 0 all 200 * 24 = 4800 pixels of the title area must still be plain strip. The
    // next line does the same for the 18 caption rows.
    EXPECT_EQ(bare.count(STRIP, 0, 20, Canvas::W, 44, 0), Canvas::W * 24);
    EXPECT_EQ(bare.count(STRIP, 0, 132, Canvas::W, 150, 0), Canvas::W * 18);
}

TEST(Toggle, FollowsTheOriginAndKeepsTheTransformation) {
    // Drawn at (x, y) it matches the widget drawn at (0, 0) shifted by the same amount.
    Canvas ref, moved;
    ref.draw(2, 3, "SUPPLY", "as schematic");
    cairo_matrix_t before, after;
    // The shift of -20 cancels the +20 given to toggle below, so both widgets land on the same
    // pixels. A whole number of pixels keeps the edge smoothing identical, which the exact
    // comparison needs.
    cairo_translate(moved.cr, -20, 0);
    cairo_get_matrix(moved.cr, &before);
    static const char* const OPTS[3] = {"TOP", "MID", "LOW"};
    ohw::toggle(moved.cr, Canvas::X + 20, 0, 2, 3, "SUPPLY", OPTS, "as schematic", true);
    cairo_get_matrix(moved.cr, &after);
    cairo_surface_flush(moved.s);
    // The matrix must come back bit for bit, so a caller can draw several widgets with one
    // context.
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    EXPECT_EQ(ref.rows(0, Canvas::H), moved.rows(0, Canvas::H));

    Canvas low;
    ohw::toggle(low.cr, Canvas::X, 3, 0, 2, nullptr, OPTS, nullptr, true);
    cairo_surface_flush(low.s);
    // The y offset of 3 moves the two dots from 61 and 115 to 64 and 118.
    EXPECT_TRUE(Canvas::near(low.at(Canvas::X + 13, 64), LIT, 3));
    EXPECT_TRUE(Canvas::near(low.at(Canvas::X + 13, 118), UNLIT, 3));
}

// The settings strip as the editor lays it out, written out for review;
// side by side each widget still lights its own selection.
TEST(Toggle, StripOfSix) {
    const int w = 640, h = 150;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, STRIP.r / 255.0, STRIP.g / 255.0, STRIP.b / 255.0);
    cairo_paint(cr);
    struct Col {
        double x;
        const char* title;
        const char* opts[3];
        int n, sel;
        const char* cap;
    };
    const Col cols[6] = {{50, "OUTPUT", {"4 OHM", "2 OHM"}, 2, 0, "tap = load"},
                         {150, "POT TAPER", {"LOG 15 %", "LOG 10 %", "LINEAR"}, 3, 1, "gain, bass, treble"},
                         {250, "SUPPLY", {"SIMPLE", "50 HZ", "60 HZ"}, 3, 2, "as schematic"},
                         {350, "BAL OUT", {"OFF", "T1 EST."}, 2, 1, "on preamp out"},
                         {450, "SPEAKER", {"ON", "OFF"}, 2, 1, "8x10 sealed, est."},
                         {550, "TAP", {"AMP", "PREAMP"}, 2, 0, "output tap"}};
    // All six are drawn before a pixel is read, so a widget that paints over its neighbour's dot
    // is noticed.
    for (const Col& c : cols) ohw::toggle(cr, c.x, 0, c.sel, c.n, c.title, c.opts, c.cap, true);
    cairo_surface_flush(s);
    const unsigned char* d = cairo_image_surface_get_data(s);
    for (const Col& c : cols) {
        // POT TAPER has three options with the middle one selected, so its dot is read at x 163
        // and y 61 + 27 = 88.
        const double step = c.n == 3 ? 27 : 54;
        uint32_t px;
        std::memcpy(&px,
                    d + static_cast<int>(61 + step * c.sel) * cairo_image_surface_get_stride(s) +
                        4 * static_cast<int>(c.x + 13),
                    4);
        EXPECT_TRUE(Canvas::near({int(px >> 16 & 0xff), int(px >> 8 & 0xff), int(px & 0xff)}, LIT, 3)) << c.title;
    }
    // The directory macro is set by the build and must name an existing directory, or writing the
    // PNG fails and the test with it.
    const std::string path = std::string(KRT_REVIEW_DIR) + "/toggles.png";
    EXPECT_EQ(cairo_surface_write_to_png(s, path.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
}

}  // namespace
