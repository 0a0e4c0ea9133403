/*
 * Draws the fixed artwork of the panel's controls straight into the caller's cairo context:
 * bodies, printed scales and sockets. Each body is layered from back to front, so the order of
 * calls decides what stays visible. Bodies and scales are separate calls that meet only through
 * the centre and radius passed in, so a knob and its scale need the same values. The scales get
 * their positions from polar, which turns dial angles into picture coordinates.
 */
#include "tools/mkpanel/parts.hpp"

#include <cmath>
#include <cstdio>

namespace mkp {

namespace {
// Both printed scales take their colour from here, so marks and legends stay matched.
constexpr double INK[3] = {0.10, 0.10, 0.11};
void ink(cairo_t* cr, double a = 1.0) { rgb(cr, INK[0], INK[1], INK[2], a); }
}  // namespace

// Zero degrees points up and y grows downwards, so sine moves x and cosine is subtracted from y.
// Around (330, 138) with rr 45, 0 degrees gives (330, 93) and 90 degrees gives (375, 138).
void polar(double x, double y, double rr, double deg, double& px, double& py) {
    const double a = deg * M_PI / 180.0;
    px = x + rr * std::sin(a);
    py = y - rr * std::cos(a);
}

// Only the cap scales with r; ridges, rim and shoulder use fixed pixel offsets. At r = 40 the cap
// radius is 27 and the ridges run from 36.8 to 39.4.
void knob(cairo_t* cr, Rng& rng, double x, double y, double r) {
    shadow(cr, x, y, r, 3.5, 6, 0.55);

    // Skirt: near-black, slightly glossy towards the light.
    circle(cr, x, y, r);
    // The gradient runs from top left to bottom right, which puts the light at the upper left; the
    // other parts follow the same direction. The context keeps its own reference to the pattern,
    // so it can be destroyed after the fill.
    cairo_pattern_t* skirt = cairo_pattern_create_linear(x - r, y - r, x + r, y + r);
    cairo_pattern_add_color_stop_rgb(skirt, 0, 0.20, 0.20, 0.21);
    cairo_pattern_add_color_stop_rgb(skirt, 0.5, 0.08, 0.08, 0.09);
    cairo_pattern_add_color_stop_rgb(skirt, 1, 0.03, 0.03, 0.035);
    cairo_set_source(cr, skirt);
    cairo_fill(cr);
    cairo_pattern_destroy(skirt);

    // Knurled edge: fine ridges just inside the rim, beyond the pointer tip.
    cairo_save(cr);
    cairo_set_line_width(cr, 1.1);
    for (int i = 0; i < 72; ++i) {
        const double a = 2 * M_PI * i / 72;
        // Brightness follows the light: i = 45 points to the upper left, giving lit = 1 and alpha
        // 0.21, while i = 9 opposite gives 0 and 0.05.
        const double lit = 0.5 + 0.5 * std::cos(a + 3 * M_PI / 4);
        rgb(cr, 1, 1, 1, 0.05 + 0.16 * lit);
        cairo_move_to(cr, x + (r - 3.2) * std::cos(a), y + (r - 3.2) * std::sin(a));
        cairo_line_to(cr, x + (r - 0.6) * std::cos(a), y + (r - 0.6) * std::sin(a));
        cairo_stroke(cr);
    }
    cairo_restore(cr);

    // Outer rim highlight.
    cairo_pattern_t* rim = cairo_pattern_create_linear(x - r, y - r, x + r, y + r);
    cairo_pattern_add_color_stop_rgba(rim, 0, 1, 1, 1, 0.45);
    cairo_pattern_add_color_stop_rgba(rim, 0.5, 1, 1, 1, 0.05);
    cairo_pattern_add_color_stop_rgba(rim, 1, 0, 0, 0, 0.6);
    cairo_set_source(cr, rim);
    cairo_set_line_width(cr, 1.2);
    // Inset by half the line width, so the stroke's outer edge lands exactly on r.
    circle(cr, x, y, r - 0.6);
    cairo_stroke(cr);
    cairo_pattern_destroy(rim);

    // Shoulder between skirt and cap: a soft dark ring that lifts the cap.
    const double capR = 0.675 * r;
    // Inside its inner circle the gradient holds its first colour, so this fills a dark disc; the
    // cap has to be drawn afterwards to cover it.
    cairo_pattern_t* lip = cairo_pattern_create_radial(x, y, capR - 1, x, y, capR + 3.5);
    cairo_pattern_add_color_stop_rgba(lip, 0, 0, 0, 0, 0.8);
    cairo_pattern_add_color_stop_rgba(lip, 1, 0, 0, 0, 0);
    cairo_set_source(cr, lip);
    circle(cr, x, y, capR + 3.5);
    cairo_fill(cr);
    cairo_pattern_destroy(lip);

    spun(cr, rng, x, y, capR);
}

// Marks lie 15 degrees apart and numerals 30, so numeral v sits beyond long mark i = 2v: 5 falls
// on i = 10, at 0 degrees.
void dialScale(cairo_t* cr, double x, double y, double r) {
    cairo_save(cr);
    // Butt ends stop exactly at the computed radii; other caps would lengthen each mark by half
    // its width.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    ink(cr);
    for (int i = 0; i <= 20; ++i) {
        const double deg = -150 + 15.0 * i;
        const bool major = i % 2 == 0;
        double x0, y0, x1, y1;
        polar(x, y, r + 5, deg, x0, y0);
        polar(x, y, r + (major ? 11.5 : 8.5), deg, x1, y1);
        cairo_set_line_width(cr, major ? 1.8 : 1.0);
        cairo_new_path(cr);
        cairo_move_to(cr, x0, y0);
        cairo_line_to(cr, x1, y1);
        cairo_stroke(cr);
    }
    font(cr, "Sans", 10.5, true);
    char buf[12];  // room for any int, which the compiler cannot rule out
    for (int v = 0; v <= 10; ++v) {
        double px, py;
        polar(x, y, r + 19.5, -150 + 30.0 * v, px, py);
        std::snprintf(buf, sizeof buf, "%d", v);
        textAt(cr, buf, px, py);
    }
    cairo_restore(cr);
}

// Needs n of at least 1, with deg and names both holding n entries. The angles must ascend,
// because the arc is drawn from the first to the last in increasing direction.
void stepScale(cairo_t* cr, double x, double y, double r, const double* deg, const char* const* names, int n) {
    cairo_save(cr);
    ink(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    // A faint arc ties the stops together, a selector rather than a pot.
    cairo_set_line_width(cr, 1.0);
    // Without this, the arc would be joined by a line to any current point left in the context.
    cairo_new_path(cr);
    // Cairo counts angles from the right, hence the 90 degree shift: stops at -60 and 60 become
    // -150 and -30, an arc over the top.
    cairo_arc(cr, x, y, r + 6, (deg[0] - 90) * M_PI / 180, (deg[n - 1] - 90) * M_PI / 180);
    cairo_stroke(cr);
    for (int i = 0; i < n; ++i) {
        double x0, y0, x1, y1;
        polar(x, y, r + 6, deg[i], x0, y0);
        polar(x, y, r + 12, deg[i], x1, y1);
        cairo_set_line_width(cr, 2.2);
        cairo_new_path(cr);
        cairo_move_to(cr, x0, y0);
        cairo_line_to(cr, x1, y1);
        cairo_stroke(cr);
    }
    font(cr, "Sans", 10.5, true);
    for (int i = 0; i < n; ++i) {
        double px, py;
        polar(x, y, r + 25, deg[i], px, py);
        textAt(cr, names[i], px, py);
    }
    font(cr, "Sans", 9, true);
    textCentred(cr, "Hz", x, y + r + 20, 1);
    cairo_restore(cr);
}

// Sizes are fixed in pixels. Source and line width are not restored, so later drawing has to set
// its own.
void switchBody(cairo_t* cr, double x, double y) {
    // Washer with an engraved index ring, then nut and bushing.
    shadow(cr, x, y, 17, 1.5, 2.5, 0.4);
    circle(cr, x, y, 17);
    cairo_pattern_t* w = cairo_pattern_create_linear(x - 17, y - 17, x + 17, y + 17);
    cairo_pattern_add_color_stop_rgb(w, 0, 0.86, 0.86, 0.87);
    cairo_pattern_add_color_stop_rgb(w, 1, 0.45, 0.46, 0.48);
    cairo_set_source(cr, w);
    // Keeps the circle as the current path, so the stroke below can outline it.
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(w);
    rgb(cr, 0.2, 0.2, 0.22, 0.8);
    cairo_set_line_width(cr, 0.8);
    cairo_stroke(cr);

    hexNut(cr, x, y, 13.5, M_PI / 6);

    // Threaded bushing: dark bore with a bright top lip.
    circle(cr, x, y, 8);
    // The dark inner circle is shifted to the lower right, away from the light, which makes the
    // hole look deep.
    cairo_pattern_t* b = cairo_pattern_create_radial(x + 1, y + 1, 1, x, y, 8);
    cairo_pattern_add_color_stop_rgb(b, 0, 0.08, 0.08, 0.09);
    cairo_pattern_add_color_stop_rgb(b, 0.75, 0.25, 0.25, 0.27);
    cairo_pattern_add_color_stop_rgb(b, 1, 0.55, 0.56, 0.58);
    cairo_set_source(cr, b);
    cairo_fill(cr);
    cairo_pattern_destroy(b);
    cairo_set_line_width(cr, 0.7);
    for (double rr = 5.6; rr < 8; rr += 1.2) {
        rgb(cr, 0, 0, 0, 0.35);
        circle(cr, x, y, rr);
        cairo_stroke(cr);
    }
}

// Concentric layers shrink from 19 through 15.5 and 10.5 to 8.2, each leaving a ring of the one
// before visible.
void jack(cairo_t* cr, double x, double y) {
    // Black insulating flange, chrome nut, then the bore with its tip contact.
    shadow(cr, x, y, 19, 1.5, 3, 0.45);
    circle(cr, x, y, 19);
    cairo_pattern_t* f = cairo_pattern_create_linear(x - 19, y - 19, x + 19, y + 19);
    cairo_pattern_add_color_stop_rgb(f, 0, 0.22, 0.22, 0.23);
    cairo_pattern_add_color_stop_rgb(f, 1, 0.04, 0.04, 0.05);
    cairo_set_source(cr, f);
    cairo_fill(cr);
    cairo_pattern_destroy(f);

    hexNut(cr, x, y, 15.5, 0);

    circle(cr, x, y, 10.5);
    // Dark at the upper left and bright at the lower right, the reverse of the flange, so this
    // ring looks sunken.
    cairo_pattern_t* s = cairo_pattern_create_linear(x - 10, y - 10, x + 10, y + 10);
    cairo_pattern_add_color_stop_rgb(s, 0, 0.35, 0.35, 0.37);
    cairo_pattern_add_color_stop_rgb(s, 1, 0.85, 0.86, 0.87);
    cairo_set_source(cr, s);
    cairo_fill(cr);
    cairo_pattern_destroy(s);

    circle(cr, x, y, 8.2);
    cairo_pattern_t* bore = cairo_pattern_create_radial(x + 1.5, y + 1.5, 0.5, x, y, 8.2);
    cairo_pattern_add_color_stop_rgb(bore, 0, 0.0, 0.0, 0.0);
    cairo_pattern_add_color_stop_rgb(bore, 0.7, 0.05, 0.05, 0.06);
    cairo_pattern_add_color_stop_rgb(bore, 1, 0.22, 0.22, 0.24);
    cairo_set_source(cr, bore);
    cairo_fill(cr);
    cairo_pattern_destroy(bore);
    // Glint of the sleeve contact deep in the bore.
    cairo_new_path(cr);
    // Cairo's angles here run from just above left to just short of straight up.
    cairo_arc(cr, x, y, 5.2, M_PI * 1.05, M_PI * 1.45);
    rgb(cr, 0.85, 0.8, 0.6, 0.55);
    cairo_set_line_width(cr, 1.2);
    cairo_stroke(cr);
}

}  // namespace mkp
