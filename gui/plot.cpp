// The response plot: when to ask for new curves, and how they are drawn.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "gui/gui.hpp"
#include "gui/paint.hpp"

namespace kgui {
namespace {

// Parameters that change the small-signal response; level, standby,
// oversampling, supply and mismatch do not (or not visibly) and would only
// trigger needless recomputation.
constexpr int PLOT_IDS[14] = {P_GAIN,     P_BASS, P_MID,     P_FREQ,  P_TREBLE,  P_MASTER,  P_ULTRA_HI,
                              P_ULTRA_LO, P_JACK, P_OUT_TAP, P_TAPER, P_BAL_OUT, P_SPEAKER, P_SIGNAL_TAP};

constexpr double X0 = 58, X1 = 1182, Y0 = 36, Y1 = 260;

// Logarithmic axis over three decades: 20 Hz falls on X0 and 20 kHz on X1, so 200 Hz lands a third
// of the way along, at about 432.7.
double xOf(double f) { return X0 + std::log(f / 20) * (X1 - X0) / std::log(1000.0); }

void dashed(cairo_t* cr, double on, double off) {
    const double d[2] = {on, off};
    cairo_set_dash(cr, d, 2, 0);
}

}  // namespace

// Joins the listed parameters into a text key at four significant digits and asks for curves when
// it differs from plotKey. The key is stored after requestPlot returns, so a change that was held
// back or failed still differs on the next call.
void Gui::requestCurves() {  // [main]
    char key[256];
    size_t n = 0;
    key[0] = 0;
    for (int id : PLOT_IDS) {
        if (n >= sizeof key - 1) break;
        int w = std::snprintf(key + n, sizeof key - n, "%.4g|", getParam(id));
        if (w < 0) break;
        // snprintf returns the length it wanted to write, so n is held at the last index instead
        // of running past the buffer.
        n = std::min(n + size_t(w), sizeof key - 1);
    }
    if (requestPlot && plotKey != key) {
        double t = now();
        // Limits requests to about ten a second while a knob moves. With no current curve there is
        // nothing to show, so the wait is skipped.
        if (t - lastPlotRequest > 0.1 || curCurve.empty()) {
            // A job thread that cannot start must not unwind into the host's
            // timer; the key stays stale and a later frame tries again.
            try {
                requestPlot(curCurve, refCurve);
                plotKey = key;
            } catch (...) {
                curCurve.clear();
                refCurve.clear();
            }
            lastPlotRequest = t;
        }
    }
    // While this is set, signature() changes every tenth of a second, which makes pump() repaint
    // even when no input arrives.
    plotPending = requestPlot && plotKey != key;
}

// Paints back to front in a 1200 by 300 panel moved down by 150: background, grid, labels,
// reference curve, current curve, legend. The array v is indexed by parameter id.
void Gui::drawPlot(cairo_t* cr, const double* v) const {  // [main]
    cairo_save(cr);
    cairo_translate(cr, 0, 150);
    rgb(cr, 20, 22, 26);
    fillRect(cr, 0, 0, 1200, 300);

    bool pre = v[P_SIGNAL_TAP] > 0.5, spk = v[P_SPEAKER] > 0.5;
    const char* title = pre ? (spk ? "FREQUENCY RESPONSE  (small signal, after preamp, re 1 kHz, sound pressure)"
                                   : "FREQUENCY RESPONSE  (small signal, after preamp, re 1 kHz)")
                            : (spk ? "FREQUENCY RESPONSE  (small signal, re 1 kHz, sound pressure)"
                                   : "FREQUENCY RESPONSE  (small signal, output tap, re 1 kHz)");
    rgb(cr, 200, 204, 212);
    font(cr, 13, true);
    text(cr, title, 58, 22, Align::Left);

    double lo = -25, hi = 15;
    if (!curCurve.empty()) {
        // Starting both extremes at 0 keeps the 0 dB line inside the range whatever the curves
        // hold.
        double mn = 0, mx = 0;
        for (const auto* c : {&curCurve, &refCurve})
            for (double x : *c) {
                if (!std::isfinite(x)) continue;
                mn = std::min(mn, x);
                mx = std::max(mx, x);
            }
        // Leaves 3 dB of room, then rounds outwards to a multiple of 5, and never shrinks below
        // -25 to 15. A minimum of -31 gives -34 and so -35; a maximum of 14 gives 17 and so 20.
        lo = std::min(-25.0, 5 * std::floor((mn - 3) / 5));
        hi = std::max(15.0, 5 * std::ceil((mx + 3) / 5));
    }
    double span = hi - lo;
    double step = span > 60 ? 10 : 5;
    // Screen y grows downwards, so lo maps to Y1 and hi to Y0. With the default range 0 dB sits at
    // 260 - 25 * 224 / 40 = 120.
    auto yOf = [&](double L) { return Y1 - (L - lo) * (Y1 - Y0) / span; };

    cairo_set_line_width(cr, 1);
    rgb(cr, 35, 38, 43);
    // Fine grid at 1 to 9 times each power of ten. 10 Hz is skipped as below the axis, and the
    // last line drawn is 20 kHz.
    for (int d = 1; d <= 4; ++d)
        for (int k = 1; k <= 9; ++k) {
            double f = k * std::pow(10.0, d);
            if (f < 20) continue;
            if (f > 20000) break;
            line(cr, xOf(f), Y0, xOf(f), Y1);
        }

    char buf[32];
    for (double L = lo; L <= hi + 1e-9; L += step) {
        double y = yOf(L);
        bool zero = std::fabs(L) < 1e-9;
        if (zero)
            rgb(cr, 90, 94, 102);
        else
            rgb(cr, 42, 45, 51);
        line(cr, X0, y, X1, y);
        if (zero)
            std::snprintf(buf, sizeof buf, "0");
        else
            std::snprintf(buf, sizeof buf, "%+.0f", L);
        rgb(cr, 154, 158, 166);
        font(cr, 12);
        text(cr, buf, 50, y + 4, Align::Right);
    }

    static const double MAJOR[10] = {20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000};
    static const char* const MLABEL[10] = {"20", "50", "100", "200", "500", "1k", "2k", "5k", "10k", "20k"};
    for (int i = 0; i < 10; ++i) {
        rgb(cr, 58, 62, 70);
        line(cr, xOf(MAJOR[i]), Y0, xOf(MAJOR[i]), Y1);
        rgb(cr, 154, 158, 166);
        font(cr, 12);
        text(cr, MLABEL[i], xOf(MAJOR[i]), 277, Align::Centre);
    }

    // The open low strings of a five-string bass, where the amp's bass end matters most.
    static const double SF[2] = {41.2, 30.9};
    static const char* const SN[2] = {"E", "B"};
    for (int i = 0; i < 2; ++i) {
        double x = xOf(SF[i]);
        rgb(cr, 141, 145, 154, 0.8);
        dashed(cr, 2, 4);
        line(cr, x, Y0, x, Y1);
        // The dash pattern stays in the context, so it is switched off before anything else is
        // stroked.
        cairo_set_dash(cr, nullptr, 0, 0);
        font(cr, 12, true);
        text(cr, SN[i], x + 4, 50, Align::Left);
    }

    rgb(cr, 154, 158, 166);
    font(cr, 12);
    text(cr, "Hz", 620, 294, Align::Centre);
    cairo_save(cr);
    // Moves the origin to the label's place first, so that the quarter turn spins the text about
    // that point and it reads upwards.
    cairo_translate(cr, 18, 148);
    cairo_rotate(cr, -M_PI / 2);
    text(cr, "dB", 0, 4, Align::Centre);
    cairo_restore(cr);

    auto curve = [&](const std::vector<double>& c) {
        cairo_new_path(cr);
        for (size_t i = 0; i < c.size(); ++i) {
            // Expects 120 points at equal steps on the logarithmic axis: index 0 lies on X0 and
            // index 119 on X1.
            double x = X0 + (X1 - X0) * double(i) / 119;
            // A failed solution (NaN) sits on the floor instead of breaking the path.
            double y = std::isfinite(c[i]) ? std::clamp(yOf(c[i]), Y0, Y1) : Y1;
            if (i == 0)
                cairo_move_to(cr, x, y);
            else
                cairo_line_to(cr, x, y);
        }
        cairo_stroke(cr);
    };
    if (!refCurve.empty()) {
        cairo_set_line_width(cr, 2);
        dashed(cr, 8, 6);
        rgb(cr, 141, 145, 154);
        curve(refCurve);
        cairo_set_dash(cr, nullptr, 0, 0);
    }
    if (!curCurve.empty()) {
        cairo_set_line_width(cr, 3);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        rgb(cr, 77, 163, 255);
        curve(curCurve);
    }

    static const char* const REF = "all knobs at 5, 800 Hz, ultra off";
    static const char* const CUR = "current setting";
    font(cr, 12);
    cairo_text_extents_t ea, ec;
    cairo_text_extents(cr, REF, &ea);
    cairo_text_extents(cr, CUR, &ec);
    // The legend is laid out from the right: R is where the reference text starts so that it ends
    // at X1. The current entry's text then ends at R - 46, which leaves 8 units before the dashed
    // sample at R - 38.
    double R = X1 - ea.x_advance, x0 = R - 44 - ec.x_advance - 40;
    cairo_set_line_width(cr, 3);
    rgb(cr, 77, 163, 255);
    line(cr, x0, 18, x0 + 30, 18);
    rgb(cr, 200, 204, 212);
    text(cr, CUR, x0 + 38, 22, Align::Left);
    cairo_set_line_width(cr, 2);
    dashed(cr, 8, 6);
    rgb(cr, 141, 145, 154);
    line(cr, R - 38, 18, R - 8, 18);
    cairo_set_dash(cr, nullptr, 0, 0);
    rgb(cr, 200, 204, 212);
    text(cr, REF, R, 22, Align::Left);
    cairo_restore(cr);
}

}  // namespace kgui
