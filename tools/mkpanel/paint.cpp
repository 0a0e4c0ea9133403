/*
 * Paints lettering and metal surfaces with cairo, building each metal part from layered gradients
 * and thin translucent strokes. Text uses the font and colour already set on the context, so
 * callers set both first. Several helpers leave their own colour and line width behind, and
 * callers should set these again before drawing. brush() and spun() take their noise from the
 * caller's Rng, so the order of calls decides the grain.
 */
#include "tools/mkpanel/paint.hpp"

#include <cmath>
#include <string>

namespace mkp {

double Rng::next() {
    // Unsigned overflow is the modulus of this congruential step. The low 8 bits, the least random
    // ones, are dropped; the remaining 24 are divided by 2^24, so the largest result stays just
    // below 1.
    s = s * 1664525u + 1013904223u;
    return (s >> 8) * (1.0 / 16777216.0);
}

void rgb(cairo_t* cr, double r, double g, double b, double a) { cairo_set_source_rgba(cr, r, g, b, a); }

void font(cairo_t* cr, const char* family, double size, bool bold, bool italic) {
    cairo_select_font_face(cr, family, italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
}

// One loop both measures and draws, so the two widths agree. With draw set it starts from the
// current point, which the caller must have placed; without it nothing is painted and just the
// width comes back.
double tracked(cairo_t* cr, const char* s, double tracking, bool draw) {
    double x0 = 0, y0 = 0;
    if (draw) cairo_get_current_point(cr, &x0, &y0);
    double w = 0;
    std::string glyph;
    for (const char* p = s; *p;) {
        // One UTF-8 sequence at a time so that signs like the minus stay whole.
        int n = 1;
        const unsigned char c = static_cast<unsigned char>(*p);
        // The lead byte gives the sequence length: the minus sign is e2 88 92, so 0xe2 selects 3.
        // The text must be well-formed UTF-8.
        if (c >= 0xf0)
            n = 4;
        else if (c >= 0xe0)
            n = 3;
        else if (c >= 0xc0)
            n = 2;
        glyph.assign(p, n);
        p += n;
        cairo_text_extents_t e;
        cairo_text_extents(cr, glyph.c_str(), &e);
        if (draw) {
            // cairo_show_text moves on by the bare advance, so the position is set afresh to
            // include the spacing.
            cairo_move_to(cr, x0 + w, y0);
            cairo_show_text(cr, glyph.c_str());
        }
        // No spacing after the last sign, or centred text would sit too far left. Three letters at
        // tracking 2 gain 4, not 6.
        w += e.x_advance + (*p ? tracking : 0);
    }
    return w;
}

namespace {
// align is the share of the width that lies left of x: text 80 wide at x 200 with align 0.5 starts
// at 160. The width must be known before drawing, hence the measuring pass.
void place(cairo_t* cr, const char* s, double x, double y, double tracking, double align) {
    cairo_text_extents_t e;
    cairo_text_extents(cr, s, &e);
    const double w = tracking != 0 ? tracked(cr, s, tracking, false) : e.x_advance;
    cairo_new_path(cr);
    cairo_move_to(cr, x - align * w, y);
    if (tracking != 0)
        tracked(cr, s, tracking, true);
    else
        cairo_show_text(cr, s);
    // Showing text leaves a current point, from which a later arc would draw a joining line.
    cairo_new_path(cr);
}
}  // namespace

void textCentred(cairo_t* cr, const char* s, double x, double y, double tracking) {
    place(cr, s, x, y, tracking, 0.5);
}
void textLeft(cairo_t* cr, const char* s, double x, double y, double tracking) {
    place(cr, s, x, y, tracking, 0.0);
}
void textRight(cairo_t* cr, const char* s, double x, double y, double tracking) {
    place(cr, s, x, y, tracking, 1.0);
}

// Centres the inked box, not the advance and baseline. With width 10 and x_bearing 1 at x 100, the
// origin is 94 and the ink runs from 95 to 105; y works the same way.
void textAt(cairo_t* cr, const char* s, double x, double y) {
    cairo_text_extents_t e;
    cairo_text_extents(cr, s, &e);
    cairo_new_path(cr);
    cairo_move_to(cr, x - e.width / 2 - e.x_bearing, y - e.height / 2 - e.y_bearing);
    cairo_show_text(cr, s);
    cairo_new_path(cr);
}

// Leaves the path for the caller to fill, stroke or clip.
void circle(cairo_t* cr, double x, double y, double r) {
    cairo_new_path(cr);
    cairo_arc(cr, x, y, r, 0, 2 * M_PI);
}

// cairo_arc joins its start to the current point, so the four corner arcs bring the straight sides
// with them. r should not exceed half the shorter side.
void roundRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

void brush(cairo_t* cr, Rng& rng, double x, double y, double w, double h, double strength) {
    cairo_save(cr);
    cairo_rectangle(cr, x, y, w, h);
    // Streaks may start near the right edge and run up to 300 long; the clip cuts them off.
    cairo_clip(cr);
    cairo_set_line_width(cr, 1);
    // Whole-width rows first (cheap for the encoder: they vary only vertically),
    // then shorter streaks that break the regularity.
    for (double yy = y + 0.5; yy < y + h; yy += 1) {
        const double v = rng.next() - 0.5;
        // The sign of v picks white or black and its size the opacity, so strength 0.16 gives at
        // most 0.08.
        rgb(cr, v > 0 ? 1 : 0, v > 0 ? 1 : 0, v > 0 ? 1 : 0, std::fabs(v) * strength);
        cairo_move_to(cr, x, yy);
        cairo_line_to(cr, x + w, yy);
        cairo_stroke(cr);
    }
    // One streak for every 900 square units: a 300 by 90 area gets 30.
    const int streaks = static_cast<int>(w * h / 900);
    for (int i = 0; i < streaks; ++i) {
        const double sx = x + rng.next() * w;
        const double sy = y + std::floor(rng.next() * h) + 0.5;
        const double len = 40 + rng.next() * 260;
        const bool light = rng.next() > 0.5;
        cairo_pattern_t* p = cairo_pattern_create_linear(sx, 0, sx + len, 0);
        const double a = strength * (0.3 + 0.5 * rng.next());
        const double c = light ? 1 : 0;
        // Transparent at both ends, so a streak fades in and out without a visible tip.
        cairo_pattern_add_color_stop_rgba(p, 0, c, c, c, 0);
        cairo_pattern_add_color_stop_rgba(p, 0.5, c, c, c, a);
        cairo_pattern_add_color_stop_rgba(p, 1, c, c, c, 0);
        cairo_set_source(cr, p);
        cairo_move_to(cr, sx, sy);
        cairo_line_to(cr, sx + len, sy);
        cairo_stroke(cr);
        cairo_pattern_destroy(p);
    }
    cairo_restore(cr);
}

void spun(cairo_t* cr, Rng& rng, double x, double y, double r) {
    cairo_save(cr);
    circle(cr, x, y, r);
    cairo_clip(cr);
    // Base tone lit from the upper left.
    cairo_pattern_t* base = cairo_pattern_create_linear(x - r, y - r, x + r, y + r);
    cairo_pattern_add_color_stop_rgb(base, 0, 0.90, 0.90, 0.91);
    cairo_pattern_add_color_stop_rgb(base, 1, 0.60, 0.61, 0.63);
    cairo_set_source(cr, base);
    cairo_paint(cr);
    cairo_pattern_destroy(base);
    // Conical sheen of turned metal: two bright and two dark lobes.
    const int n = 180;
    for (int i = 0; i < n; ++i) {
        // Each wedge starts 2 degrees after the last but spans 2.4; the overlap hides the
        // antialiased seams between them.
        const double a0 = 2 * M_PI * i / n, a1 = 2 * M_PI * (i + 1.2) / n;
        // Doubling the angle makes the cosine go round twice per turn, which gives the two pairs
        // of lobes.
        const double v = std::cos(2 * (a0 + 0.6));
        cairo_move_to(cr, x, y);
        cairo_arc(cr, x, y, r + 1, a0, a1);
        cairo_close_path(cr);
        // Dark lobes stay shallow so a dark pointer still reads across them.
        rgb(cr, v > 0 ? 1 : 0, v > 0 ? 1 : 0, v > 0 ? 1 : 0, std::fabs(v) * (v > 0 ? 0.24 : 0.13));
        cairo_fill(cr);
    }
    // Fine turning rings.
    cairo_set_line_width(cr, 0.6);
    for (double rr = 1.5; rr < r; rr += 1.1) {
        const double v = rng.next() - 0.5;
        rgb(cr, v > 0 ? 1 : 0, v > 0 ? 1 : 0, v > 0 ? 1 : 0, std::fabs(v) * 0.16);
        circle(cr, x, y, rr);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
    // Rim: chamfer bright at the top left, dark at the lower right.
    cairo_pattern_t* rim = cairo_pattern_create_linear(x - r, y - r, x + r, y + r);
    cairo_pattern_add_color_stop_rgba(rim, 0, 1, 1, 1, 0.9);
    cairo_pattern_add_color_stop_rgba(rim, 0.5, 0.5, 0.5, 0.5, 0.3);
    cairo_pattern_add_color_stop_rgba(rim, 1, 0, 0, 0, 0.7);
    cairo_set_source(cr, rim);
    cairo_set_line_width(cr, 1.4);
    // A 1.4 wide stroke centred 0.7 inside r ends exactly at r.
    circle(cr, x, y, r - 0.7);
    cairo_stroke(cr);
    cairo_pattern_destroy(rim);
}

void shadow(cairo_t* cr, double x, double y, double r, double dx, double dy, double alpha) {
    // Full alpha holds out to 0.7 r and fades to nothing at 1.25 r, so r 10 fades between 7 and
    // 12.5. Draw it before the part that covers it.
    cairo_pattern_t* p = cairo_pattern_create_radial(x + dx, y + dy, r * 0.7, x + dx, y + dy, r * 1.25);
    cairo_pattern_add_color_stop_rgba(p, 0, 0, 0, 0, alpha);
    cairo_pattern_add_color_stop_rgba(p, 1, 0, 0, 0, 0);
    cairo_set_source(cr, p);
    circle(cr, x + dx, y + dy, r * 1.25);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
}

void screw(cairo_t* cr, double x, double y, double r, double turn) {
    shadow(cr, x, y, r, 1.2, 1.8, 0.45);
    circle(cr, x, y, r);
    cairo_pattern_t* head = cairo_pattern_create_radial(x - r * 0.4, y - r * 0.45, r * 0.1, x, y, r);
    cairo_pattern_add_color_stop_rgb(head, 0, 0.98, 0.98, 0.99);
    cairo_pattern_add_color_stop_rgb(head, 0.55, 0.72, 0.73, 0.75);
    cairo_pattern_add_color_stop_rgb(head, 1, 0.40, 0.41, 0.43);
    cairo_set_source(cr, head);
    // Keeps the circle as the path for the outline stroke below.
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(head);
    rgb(cr, 0.18, 0.18, 0.2, 0.8);
    cairo_set_line_width(cr, 0.8);
    cairo_stroke(cr);
    // Cross recess: dark groove with a bright lower edge.
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_rotate(cr, turn);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    // Both bright bars come before the dark ones; drawn in pairs, the second highlight would cross
    // the first groove. The 0.6 offset leaves a thin light edge, and it turns with the screw.
    for (int k = 0; k < 2; ++k) {
        const double l = r * 0.58;
        cairo_new_path(cr);
        if (k == 0) {
            cairo_move_to(cr, -l, 0.6);
            cairo_line_to(cr, l, 0.6);
        } else {
            cairo_move_to(cr, 0.6, -l);
            cairo_line_to(cr, 0.6, l);
        }
        rgb(cr, 1, 1, 1, 0.5);
        cairo_set_line_width(cr, r * 0.26);
        cairo_stroke(cr);
    }
    for (int k = 0; k < 2; ++k) {
        const double l = r * 0.58;
        cairo_new_path(cr);
        if (k == 0) {
            cairo_move_to(cr, -l, 0);
            cairo_line_to(cr, l, 0);
        } else {
            cairo_move_to(cr, 0, -l);
            cairo_line_to(cr, 0, l);
        }
        rgb(cr, 0.12, 0.12, 0.13);
        cairo_set_line_width(cr, r * 0.24);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
}

void hexNut(cairo_t* cr, double x, double y, double r, double turn) {
    cairo_new_path(cr);
    for (int k = 0; k < 6; ++k) {
        const double a = turn + k * M_PI / 3;
        // On an empty path the first cairo_line_to acts as a move. r reaches the corners, not the
        // flats.
        cairo_line_to(cr, x + r * std::cos(a), y + r * std::sin(a));
    }
    cairo_close_path(cr);
    cairo_pattern_t* g = cairo_pattern_create_linear(x - r, y - r, x + r, y + r);
    cairo_pattern_add_color_stop_rgb(g, 0, 0.95, 0.95, 0.96);
    cairo_pattern_add_color_stop_rgb(g, 0.45, 0.70, 0.71, 0.73);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.36, 0.37, 0.39);
    cairo_set_source(cr, g);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(g);
    rgb(cr, 0.15, 0.15, 0.17, 0.9);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    // Chamfer: a lighter ring where the flats meet the bearing face.
    circle(cr, x, y, r * 0.86);
    cairo_pattern_t* c = cairo_pattern_create_linear(x - r, y - r, x + r, y + r);
    cairo_pattern_add_color_stop_rgba(c, 0, 1, 1, 1, 0.7);
    cairo_pattern_add_color_stop_rgba(c, 1, 0, 0, 0, 0.35);
    cairo_set_source(cr, c);
    cairo_set_line_width(cr, 1.2);
    cairo_stroke(cr);
    cairo_pattern_destroy(c);
}

}  // namespace mkp
