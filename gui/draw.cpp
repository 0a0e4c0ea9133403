// One editor frame: the panel picture with live pointers, levers and plug,
// then the settings strip with toggles, drive meters and small knobs, then
// the response plot.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "gui/gui.hpp"
#include "gui/paint.hpp"
#include "gui/toggle.hpp"

namespace kgui {
namespace {

// Rounded stepped value limited to 0..2; a negative or NaN value selects 0.
int three(double v) {
    // Both tests compare doubles, so NaN fails them and ends at 0, and a huge value is not cast to
    // int, which would be undefined. Halves round away from zero: 0.5 gives 1 and 1.5 gives 2.
    double r = std::round(v);
    return r >= 2 ? 2 : r == 1 ? 1 : 0;
}

// The scaled panel is kept in a surface of the target's own kind: on an
// X window a server-side pixmap, so that a frame does not upload a megabyte
// of picture again (cairo also leaks a little with every image it uploads).
void drawPanel(Gui& g, cairo_t* cr, double s) {
    if (!g.panel) return;  // no picture: the area stays dark
    cairo_surface_t* target = cairo_get_target(cr);
    // The copy is good for one scale and one kind of surface. A resize changes s, and drawing to
    // another kind of target, such as an image instead of the window, changes the type; either one
    // rebuilds it.
    if (!g.panelCache || g.panelCacheScale != s ||
        cairo_surface_get_type(g.panelCache) != cairo_surface_get_type(target)) {
        if (g.panelCache) cairo_surface_destroy(g.panelCache);
        // Sizes are rounded up so that the last partial pixel is covered: at width 1000, 260 * s
        // is 187.05 and the copy gets 188 rows.
        g.panelCache = cairo_surface_create_similar(target, CAIRO_CONTENT_COLOR, int(std::ceil(1390 * s)),
                                                    int(std::ceil(260 * s)));
        cairo_t* c = cairo_create(g.panelCache);
        cairo_scale(c, s, s);
        cairo_set_source_surface(c, g.panel, 0, 0);
        cairo_rectangle(c, 0, 0, 1390, 260);
        cairo_fill(c);
        cairo_destroy(c);
        g.panelCacheScale = s;
    }
    // The copy is already in device pixels, so cr must still be unscaled here. That is why drawTo
    // calls this before its own cairo_scale; otherwise the panel would be scaled twice.
    cairo_set_source_surface(cr, g.panelCache, 0, 0);
    cairo_rectangle(cr, 0, 0, 1390 * s, 260 * s);
    cairo_fill(cr);
}

void drawPlug(cairo_t* cr, bool jack15) {
    double x = jack15 ? JACK_X[1] : JACK_X[0];
    // Drops any path left by earlier drawing, which the ring's stroke would otherwise include. The
    // second circle needs no such call because cairo_stroke clears the path.
    cairo_new_path(cr);
    circle(cr, x, JACK_Y, 26);
    cairo_set_line_width(cr, 3);
    rgb(cr, 224, 56, 42);
    cairo_stroke(cr);
    circle(cr, x, JACK_Y, 9.24);
    rgb(cr, 32, 32, 32);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 1.5);
    rgb(cr, 138, 138, 138);
    cairo_stroke(cr);
}

void highlight(cairo_t* cr, double x, double y, double r) {
    cairo_new_path(cr);
    circle(cr, x, y, r);
    cairo_set_line_width(cr, 3);
    rgb(cr, 255, 211, 77);
    cairo_stroke(cr);
}

void drawPointers(const Gui& g, cairo_t* cr, const double* v) {
    for (int i = 0; i < 6; ++i) {
        const KnobPos& k = KRTKNOB[i];
        double val = v[KPARAM[i]];
        // Position 0 points to -150 degrees, 5 straight up and 10 to +150, since the pointer is
        // drawn along negative y and a positive angle turns it clockwise.
        double deg = 30 * val - 150;
        // The frequency knob has five fixed positions instead of a sweep. The value is rounded and
        // held to index 0..4 before the table lookup: 2 gives 0 degrees, anything from 4 up gives
        // 60, and NaN or a negative value takes index 0.
        if (i == 3) {
            double p = std::round(val);
            deg = KRTFPOS[p >= 4 ? 4 : p >= 1 ? int(p) : 0];
        }
        cairo_save(cr);
        cairo_translate(cr, k.x, k.y);
        cairo_rotate(cr, deg * M_PI / 180);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_width(cr, 4);
        rgb(cr, 32, 33, 36);
        line(cr, 0, -0.12 * k.r, 0, -0.62 * k.r);
        rgb(cr, 242, 242, 242);
        line(cr, 0, -0.72 * k.r, 0, -0.95 * k.r);
        cairo_restore(cr);
        // Drawn after the restore because the ring is placed in panel units, not in the knob's
        // rotated frame. Testing dragKnob as well keeps the ring on a grabbed knob when the
        // pointer has left it.
        if (g.dragKnob == i || g.hover == i) highlight(cr, k.x, k.y, 1.08 * k.r);
    }
}

void drawLevers(const Gui& g, cairo_t* cr, const double* v) {
    for (int j = 0; j < 2; ++j) {
        double x = KRTSW[j].x, y = KRTSW[j].y;
        double d = v[SWPARAM[j]] > 0.5 ? -1 : 1;  // on: lever up
        cairo_new_path(cr);
        cairo_move_to(cr, x - 6, y);
        cairo_line_to(cr, x - 8, y + 40 * d);
        // A quadratic curve with its control point at (x, y + 48 * d), written as the cubic cairo
        // needs. It rounds the lever's end, which reaches 44 units from the pivot at its middle:
        // 40 / 4 + (136 / 3) * 3 / 4.
        cairo_curve_to(cr, x - 8 + 16.0 / 3, y + (136.0 / 3) * d, x + 8 - 16.0 / 3, y + (136.0 / 3) * d, x + 8,
                       y + 40 * d);
        cairo_line_to(cr, x + 6, y);
        cairo_close_path(cr);
        rgb(cr, 216, 218, 223);
        cairo_fill_preserve(cr);
        rgb(cr, 74, 77, 82);
        cairo_set_line_width(cr, 2);
        cairo_stroke(cr);
        if (g.hover == 20 + j) highlight(cr, x, y, 26);
    }
}

// Columns stand 100 units apart in the order of SW_P in gui.hpp, so a change of order has to be
// made in both places.
void drawToggles(cairo_t* cr, const double* v) {
    static const char* const O_OUT[] = {"4 OHM", "2 OHM"};
    static const char* const O_TAPER[] = {"LOG 15 %", "LOG 10 %", "LINEAR"};
    static const char* const O_SUPPLY[] = {"SIMPLE", "50 HZ", "60 HZ"};
    static const char* const O_BAL[] = {"OFF", "T1 EST."};
    static const char* const O_SPK[] = {"ON", "OFF"};
    static const char* const O_TAP[] = {"AMP", "PREAMP"};
    bool pre = v[P_SIGNAL_TAP] > 0.5;
    ohw::toggle(cr, 50, 0, v[P_OUT_TAP] > 0.5 ? 1 : 0, 2, "OUTPUT", O_OUT, "tap = load", false);
    ohw::toggle(cr, 150, 0, three(v[P_TAPER]), 3, "POT TAPER", O_TAPER, "gain, bass, treble", false);
    ohw::toggle(cr, 250, 0, three(v[P_SUPPLY]), 3, "SUPPLY", O_SUPPLY, "as schematic", false);
    ohw::toggle(cr, 350, 0, v[P_BAL_OUT] > 0.5 ? 1 : 0, 2, "BAL OUT", O_BAL, "on preamp out", false);
    // The choice is inverted against the other two-way columns: ON is listed first, so a value
    // above 0.5 selects entry 0.
    ohw::toggle(cr, 450, 0, v[P_SPEAKER] > 0.5 ? 0 : 1, 2, "SPEAKER", O_SPK, "8x10 sealed, est.", false);
    ohw::toggle(cr, 550, 0, pre ? 1 : 0, 2, "TAP", O_TAP, pre ? "no power amp" : "output tap", false);
}

void drawMeters(const Gui& g, cairo_t* cr, const double* v) {
    static const char* const NAME[6] = {"V1B input", "V1A gain", "V2B mid", "amp in V1A", "6550 grid", "power"};
    rgb(cr, 220, 222, 226);
    font(cr, 13, true);
    text(cr, "DRIVE", 640, 30, Align::Left);
    for (int k = 0; k < 6; ++k) {
        double y = 36 + 18 * k;
        rgb(cr, 154, 158, 166);
        font(cr, 11.5);
        text(cr, NAME[k], 640, y + 11, Align::Left);
        rgb(cr, 15, 17, 20);
        fillRect(cr, 715, y, 85, 13);
        cairo_rectangle(cr, 715.5, y + 0.5, 84, 12);
        cairo_set_line_width(cr, 1);
        rgb(cr, 46, 49, 56);
        cairo_stroke(cr);

        double h = g.meterHold[k], frac, mark, warn;
        bool over;
        char buf[32];
        if (k < 5) {
            // Full bar length is 150 %, so the limit h = 1 sits at two thirds. With h = 1.2 the
            // bar fills to 0.8, the text reads 120 % and the colour is red; the amber zone starts
            // above h = 0.7.
            frac = std::min(h / 1.5, 1.0);
            std::snprintf(buf, sizeof buf, "%.0f %%", 100 * h);
            over = h >= 1;
            mark = 1 / 1.5;
            warn = 0.7 * mark;
        } else {
            // The power meter is in watts with 375 W as full length. The mark at 0.8 is 300 W and
            // the amber limit 0.56 is 210 W, the same 70 % of the mark as on the other meters.
            // Above 375 W the bar stops but the text still shows the real figure.
            frac = h / 375;
            over = h > 300;
            if (frac >= 1) {
                frac = 1;
                std::snprintf(buf, sizeof buf, "%.0f W", h);
            } else if (h < 0.05) {
                std::snprintf(buf, sizeof buf, "-");
                over = false;
            } else {
                std::snprintf(buf, sizeof buf, h < 10 ? "%.1f W" : "%.0f W", h);
            }
            mark = 0.8;
            warn = 0.56;
        }
        // With the preamp tap chosen, the last three meters (k 3 to 5) go idle. An idle meter
        // keeps its frame and mark but shows a dash and no bar, and clearing over keeps the dash
        // from turning red.
        bool inactive = !g.metersActive || (k > 2 && v[P_SIGNAL_TAP] > 0.5);
        if (inactive) {
            std::snprintf(buf, sizeof buf, "-");
            over = false;
        } else {
            frac = std::max(frac, 0.0);
            if (over)
                rgb(cr, 255, 59, 42);
            else if (frac > warn)
                rgb(cr, 232, 178, 60);
            else
                rgb(cr, 62, 194, 90);
            fillRect(cr, 716, y + 1, 83 * frac, 11);
        }
        // The limit mark is drawn after the bar so that it stays visible across a filled one.
        rgb(cr, 255, 255, 255, 0.45);
        fillRect(cr, 716 + 83 * mark - 0.5, y, 1, 13);
        if (over)
            rgb(cr, 255, 179, 168);
        else
            rgb(cr, 207, 209, 214);
        font(cr, 11.5);
        text(cr, buf, 810, y + 11, Align::Left);
    }
}

void drawStripKnobs(const Gui& g, cairo_t* cr, const double* v) {
    static const char* const LABEL[3] = {"INPUT", "OUTPUT", "TUBE MISMATCH"};
    char val[3][64];
    double lv = v[P_IN_LEVEL];
    std::snprintf(val[0], sizeof val[0], "%s", inputText(lv).c_str());
    std::snprintf(val[1], sizeof val[1], "%+.1f dB", v[P_OUT_LEVEL]);
    std::snprintf(val[2], sizeof val[2], "%.1f %%", v[P_MISMATCH]);
    // Knob positions as 0..1. Input level is logarithmic from 1 to 5000 mV, so about 71 mV is the
    // middle, and the lower bound of 1 keeps the logarithm from going negative. Output runs from
    // -36 to +24 dB, putting 0 dB at 0.6, and mismatch from 0 to 10 %.
    double q[3] = {lv >= 5000 ? 1 : std::log(std::max(lv, 1.0)) / std::log(5000.0), (v[P_OUT_LEVEL] + 36) / 60,
                   v[P_MISMATCH] / 10};
    for (int k = 0; k < 3; ++k) {
        double x = KN_X[k], y = 72;
        cairo_new_path(cr);
        circle(cr, x, y, 22);
        rgb(cr, 12, 12, 12);
        cairo_fill_preserve(cr);
        cairo_set_line_width(cr, 1.5);
        rgb(cr, 69, 71, 76);
        cairo_stroke(cr);
        cairo_save(cr);
        cairo_translate(cr, x, y);
        // The same 300 degree sweep as the panel knobs: 0 dB of output, q = 0.6, points to +30
        // degrees.
        cairo_rotate(cr, (300 * q[k] - 150) * M_PI / 180);
        cairo_set_line_width(cr, 4);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
        rgb(cr, 242, 242, 238);
        line(cr, 0, -6, 0, -19);
        cairo_restore(cr);
        // Strip knobs have control ids 9 to 11, so the order of KN_X, LABEL, val and q must follow
        // those ids.
        if (g.dragKnob == 9 + k || g.hover == 9 + k) highlight(cr, x, y, 28);
        rgb(cr, 220, 222, 226);
        font(cr, 13, true);
        text(cr, LABEL[k], x, 114, Align::Centre);
        rgb(cr, 207, 209, 214);
        font(cr, 12);
        text(cr, val[k], x, 131, Align::Centre);
    }
}

void drawReferenceLine(const Gui& g, cairo_t* cr, const double* v) {
    char buf[96];
    if (v[P_INPUT_REF] > 0.5)
        std::snprintf(buf, sizeof buf, "at 0 dBFS (old) \xC2\xB7 click: auto");
    else if (g.peakDb < -900)
        std::snprintf(buf, sizeof buf, "at your peak (not heard yet)");
    else
        std::snprintf(buf, sizeof buf, "at your peak (%.1f dBFS) \xC2\xB7 reset", g.peakDb);
    rgb(cr, 154, 158, 166);
    font(cr, 11);
    text(cr, buf, 1010, 148, Align::Centre);
}

}  // namespace

std::string inputText(double mV) {  // [any]
    // The dBu of the whole millivolts shown, as the host's value text has it.
    double mv = std::nearbyint(mV);
    // Millivolts are taken as a sine's peak: dividing by the square root of 2 gives RMS, and
    // 0.7746 V RMS is 0 dBu. So 1000 mV shows -0.8 dBu. The constant is the ratio for 1e-6 mV,
    // which keeps log10 finite at zero, where the text reads -180.8 dBu.
    double u = mv > 1e-6 ? mv / 1000 / std::sqrt(2.0) / 0.7745966692 : 9.128709292241653e-10;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.0f mV \xC2\xB7 %+.1f dBu", mv, 20 * std::log10(u));
    return buf;
}

void Gui::drawTo(cairo_t* cr) {  // [main]
    // Parameters are read once per frame, so the parts that take v agree with each other even if a
    // value changes while they draw.
    double v[NPARAM];
    for (int i = 0; i < NPARAM; ++i) v[i] = getParam(i);
    bool jack15 = std::round(v[P_JACK]) > 0;
    // The panel is laid out 1390 units wide and the strip 1200, hence two scales. At width 1390, s
    // is 1 and m about 1.158: 260 panel rows plus 450 strip units make the 781.25 of heightFor.
    double s = width / 1390.0, m = width / 1200.0;

    rgb(cr, 10, 10, 10);
    cairo_paint(cr);
    drawPanel(*this, cr, s);

    cairo_save(cr);
    cairo_scale(cr, s, s);
    drawPlug(cr, jack15);
    drawPointers(*this, cr, v);
    drawLevers(*this, cr, v);
    cairo_restore(cr);

    cairo_save(cr);
    // Moves below the panel before scaling, because 260 * s is in device pixels.
    cairo_translate(cr, 0, 260 * s);
    cairo_scale(cr, m, m);
    rgb(cr, 25, 27, 31);
    fillRect(cr, 0, 0, 1200, 150);
    rgb(cr, 42, 45, 51);
    fillRect(cr, 0, 0, 1200, 1);
    drawBar(cr, v);
    // An empty std::function throws when called, so an editor without this callback skips the
    // status line.
    if (statusText) {
        std::string st = statusText();
        rgb(cr, 141, 145, 154);
        font(cr, 12);
        text(cr, st.c_str(), 1184, 20, Align::Right);
    }
    drawToggles(cr, v);
    drawMeters(*this, cr, v);
    drawStripKnobs(*this, cr, v);
    drawReferenceLine(*this, cr, v);
    // Comes before drawPlot so that curves obtained now appear in this frame and not the next.
    requestCurves();
    drawPlot(cr, v);
    // The top line belongs to the preset bar; the version sits in the plot's corner.
    rgb(cr, 108, 112, 121);
    font(cr, 11);
    text(cr, "PLUGIN VERSION 1.16", 1184, 444, Align::Right);
    // Drawn last so that an open list covers the strip and the plot beneath it.
    drawList(cr);
    cairo_restore(cr);
}

}  // namespace kgui
