/*
 * Turns series of frequency and dB values into a picture or a text table. For a PNG, writePng
 * makes one tall surface and has drawTo paint each chart into its own strip. There, two mappings
 * place all data and grid lines, and the grid goes down before the curves so that they stay on
 * top. printTable reads the same Chart values without drawing, so its numbers are unclamped.
 * Series colours must be set beforehand, for example by paletteColour.
 */
#include "chart.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kplot {

namespace {

const double TICKS[] = {20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000};

// The %g format drops trailing zeros: 5000 becomes "5k" and 1600 becomes "1.6k".
std::string hzText(double hz) {
    char buf[16];
    if (hz >= 1000)
        std::snprintf(buf, sizeof buf, "%gk", hz / 1000);
    else
        std::snprintf(buf, sizeof buf, "%g", hz);
    return buf;
}

void text(cairo_t* cr, double x, double y, const std::string& s, double alignX, double alignY) {
    cairo_text_extents_t e;
    cairo_text_extents(cr, s.c_str(), &e);
    cairo_move_to(cr, x - e.x_bearing - alignX * e.width, y - e.y_bearing - alignY * e.height);
    cairo_show_text(cr, s.c_str());
}

}  // namespace

// Needs positive, distinct frequency limits, distinct dB limits and a positive dbStep, or the grid
// loop would not end. The margins take 266 of w and 82 of h, so 960 x 400 leaves a plot of 694 x
// 318.
void Chart::drawTo(cairo_t* cr, double x, double y, double w, double h) const {
    cairo_save(cr);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    // Plot area inside room for the title, the axis labels and the legend.
    const double legendW = 190;
    const double px = x + 58, py = y + 38, pw = w - 58 - legendW - 18, ph = h - 38 - 44;
    // Equal frequency ratios get equal widths: from 20 to 20000, 200 Hz lies a third of the way
    // across.
    auto X = [&](double hz) { return px + pw * std::log(hz / hzLo) / std::log(hzHi / hzLo); };
    auto Y = [&](double db) { return py + ph * (dbHi - db) / (dbHi - dbLo); };

    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);

    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    cairo_set_font_size(cr, 16);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    text(cr, px, y + 12, title, 0, 0);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);

    // Grid: decades and their 2 and 5 steps across, dB steps down.
    cairo_set_line_width(cr, 1);
    cairo_set_font_size(cr, 12);
    for (double t : TICKS) {
        if (t < hzLo || t > hzHi) continue;
        cairo_set_source_rgb(cr, 0.86, 0.86, 0.86);
        // The half-pixel offset centres the line on one pixel column; on a whole number it would
        // blur over two.
        cairo_move_to(cr, std::round(X(t)) + 0.5, py);
        cairo_line_to(cr, std::round(X(t)) + 0.5, py + ph);
        cairo_stroke(cr);
        cairo_set_source_rgb(cr, 0.25, 0.25, 0.25);
        text(cr, X(t), py + ph + 6, hzText(t), 0.5, 0);
    }
    // Starts at the first multiple of dbStep not below dbLo, so -35 with step 10 starts at -30.
    // The small margin keeps the top line despite rounding in the repeated sum.
    for (double d = std::ceil(dbLo / dbStep) * dbStep; d <= dbHi + 1e-9; d += dbStep) {
        cairo_set_source_rgb(cr, 0.86, 0.86, 0.86);
        cairo_move_to(cr, px, std::round(Y(d)) + 0.5);
        cairo_line_to(cr, px + pw, std::round(Y(d)) + 0.5);
        cairo_stroke(cr);
        cairo_set_source_rgb(cr, 0.25, 0.25, 0.25);
        char buf[16];
        std::snprintf(buf, sizeof buf, "%+g", d == 0 ? 0.0 : d);
        text(cr, px - 6, Y(d), d == 0 ? "0" : buf, 1, 0.5);
    }
    cairo_set_source_rgb(cr, 0.25, 0.25, 0.25);
    text(cr, px + pw / 2, py + ph + 24, "frequency (Hz)", 0.5, 0);
    // Confines the rotation to the vertical label.
    cairo_save(cr);
    cairo_translate(cr, x + 12, py + ph / 2);
    cairo_rotate(cr, -M_PI / 2);
    text(cr, 0, 0, yLabel, 0.5, 0.5);
    cairo_restore(cr);
    cairo_set_source_rgb(cr, 0.4, 0.4, 0.4);
    cairo_rectangle(cr, px + 0.5, py + 0.5, pw, ph);
    cairo_stroke(cr);

    // Curves, clipped to the plot area.
    cairo_save(cr);
    cairo_rectangle(cr, px, py, pw, ph);
    // Only the restore after the curves lifts this clip; without it the legend would be cut off.
    cairo_clip(cr);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    for (const Series& s : series) {
        cairo_set_source_rgb(cr, s.r, s.g, s.b);
        cairo_set_line_width(cr, s.width);
        const double dash[] = {7, 5};
        // A count of 0 switches dashes off, so a solid series does not inherit the previous one's.
        cairo_set_dash(cr, dash, s.dashed ? 2 : 0, 0);
        bool started = false;
        for (size_t i = 0; i < s.hz.size(); ++i) {
            // A skipped point does not break the curve: the next valid one is joined to the last.
            // db must be at least as long as hz.
            if (s.hz[i] < hzLo || s.hz[i] > hzHi || !std::isfinite(s.db[i])) continue;
            // Limits far-off values but keeps them outside the plot, so the curve still leaves
            // through the edge.
            double yy = Y(std::clamp(s.db[i], dbLo - 20, dbHi + 20));
            if (started)
                cairo_line_to(cr, X(s.hz[i]), yy);
            else
                cairo_move_to(cr, X(s.hz[i]), yy);
            started = true;
        }
        cairo_stroke(cr);
    }
    cairo_restore(cr);

    // Legend beside the plot.
    const double lx = px + pw + 18;
    cairo_set_font_size(cr, 12);
    for (size_t i = 0; i < series.size(); ++i) {
        const Series& s = series[i];
        double ly = py + 8 + 20 * double(i);
        cairo_set_source_rgb(cr, s.r, s.g, s.b);
        // Keeps the sample readable when the curve itself is thinner.
        cairo_set_line_width(cr, std::max(2.0, s.width));
        const double dash[] = {7, 5};
        cairo_set_dash(cr, dash, s.dashed ? 2 : 0, 0);
        cairo_move_to(cr, lx, ly);
        cairo_line_to(cr, lx + 26, ly);
        cairo_stroke(cr);
        cairo_set_dash(cr, nullptr, 0, 0);
        cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
        text(cr, lx + 32, ly, s.label, 0, 0.5);
    }
    cairo_restore(cr);
}

// Rows use the first series' frequencies, so all series of a chart must share them. A series with
// too few values prints NaN, and a chart without series prints only its heading.
void printTable(const std::vector<Chart>& charts) {
    for (const Chart& c : charts) {
        std::printf("# %s (%s)\n# Hz", c.title.c_str(), c.yLabel.c_str());
        for (const Series& s : c.series) std::printf("\t%s", s.label.c_str());
        std::printf("\n");
        const size_t n = c.series.empty() ? 0 : c.series[0].hz.size();
        for (size_t i = 0; i < n; ++i) {
            std::printf("%.1f", c.series[0].hz[i]);
            for (const Series& s : c.series) std::printf("\t%.2f", i < s.db.size() ? s.db[i] : NAN);
            std::printf("\n");
        }
    }
}

void paletteColour(int k, Series& s) {
    static const double C[][3] = {
        {0.12, 0.47, 0.71}, {0.89, 0.40, 0.05}, {0.17, 0.63, 0.17}, {0.84, 0.15, 0.16}, {0.58, 0.40, 0.74},
        {0.55, 0.34, 0.29}, {0.89, 0.47, 0.76}, {0.09, 0.75, 0.81}, {0.74, 0.74, 0.13},
    };
    // Wraps after nine colours, so k = 9 gives the first again.
    const auto& c = C[k % (sizeof C / sizeof C[0])];
    s.r = c[0];
    s.g = c[1];
    s.b = c[2];
}

// Chart i starts at height i * h: two charts of 400 make an image 800 high.
bool writePng(const std::string& path, const std::vector<Chart>& charts, int w, int h) {
    cairo_surface_t* surf = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h * int(charts.size()));
    cairo_t* cr = cairo_create(surf);
    for (size_t i = 0; i < charts.size(); ++i) charts[i].drawTo(cr, 0, double(h) * double(i), w, h);
    cairo_destroy(cr);
    // Failure to create the surface also shows up here, since cairo carries the error along in it.
    bool ok = cairo_surface_write_to_png(surf, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surf);
    return ok;
}

}  // namespace kplot
