/*
 * Draws a lever switch with two or three positions, its option labels, and an optional title and
 * caption. The toggle function calls the helpers in painting order, plate, lamps, nut and lever,
 * so that each covers what lies behind it. The parts share one origin, x on the centre line and y
 * at the top, with the lever's pivot at y + 88. No state is kept between calls apart from what
 * remains set in the cairo context.
 */
#include "gui/toggle.hpp"

#include <cmath>

namespace ohw {
namespace {

void rgb8(cairo_t* cr, int r, int g, int b, double a = 1.0) {
    cairo_set_source_rgba(cr, r / 255.0, g / 255.0, b / 255.0, a);
}

void font(cairo_t* cr, double size, bool bold) {
    cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
}

void textLeft(cairo_t* cr, const char* s, double x, double y) {
    cairo_text_extents_t e;
    cairo_text_extents(cr, s, &e);
    // Subtracting the bearing puts the visible left edge of the first glyph on x, so labels with
    // different initials line up.
    cairo_move_to(cr, x - e.x_bearing, y);
    cairo_show_text(cr, s);
}

void textCentred(cairo_t* cr, const char* s, double x, double y) {
    cairo_text_extents_t e;
    cairo_text_extents(cr, s, &e);
    cairo_move_to(cr, x - e.width / 2 - e.x_bearing, y);
    cairo_show_text(cr, s);
}

// Takes over the caller's reference to the pattern, which must not be used after the call.
void fillWith(cairo_t* cr, cairo_pattern_t* p) {
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
}

void disc(cairo_t* cr, double x, double y, double r) {
    // Drops the current point that show_text leaves behind; otherwise a line would run from the
    // last label to the disc.
    cairo_new_path(cr);
    cairo_arc(cr, x, y, r, 0, 2 * M_PI);
}

void plate(cairo_t* cr, double x, double y) {
    cairo_new_path(cr);
    // Each arc is joined to the previous one by a straight line, so four quarter circles of radius
    // 6 make a rounded plate. It spans x - 19 to x + 19 and y + 52 to y + 124.
    cairo_arc(cr, x + 13, y + 58, 6, -M_PI / 2, 0);
    cairo_arc(cr, x + 13, y + 118, 6, 0, M_PI / 2);
    cairo_arc(cr, x - 13, y + 118, 6, M_PI / 2, M_PI);
    cairo_arc(cr, x - 13, y + 58, 6, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
    cairo_pattern_t* g = cairo_pattern_create_linear(0, y + 52, 0, y + 124);
    cairo_pattern_add_color_stop_rgb(g, 0, 0.17, 0.18, 0.20);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.08, 0.085, 0.095);
    cairo_set_source(cr, g);
    // Keeps the path so that the outline below follows the same shape.
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(g);
    cairo_set_line_width(cr, 1.2);
    rgb8(cr, 62, 65, 72);
    cairo_stroke(cr);
}

void nut(cairo_t* cr, double x, double y) {
    const double cy = y + 88;
    cairo_new_path(cr);
    for (int k = 0; k < 6; ++k) {
        // Starting at 30 degrees puts corners at the top and bottom and flat sides left and right.
        // After the new path the first line_to acts as a move_to.
        const double a = (30.0 + 60.0 * k) * M_PI / 180.0;
        cairo_line_to(cr, x + 13 * std::cos(a), cy + 13 * std::sin(a));
    }
    cairo_close_path(cr);
    cairo_pattern_t* g = cairo_pattern_create_linear(x - 13, y + 75, x + 13, y + 101);
    cairo_pattern_add_color_stop_rgb(g, 0, 0.9, 0.9, 0.91);
    cairo_pattern_add_color_stop_rgb(g, 0.5, 0.62, 0.63, 0.65);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.38, 0.39, 0.41);
    cairo_set_source(cr, g);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(g);
    cairo_set_line_width(cr, 1);
    rgb8(cr, 43, 44, 48);
    cairo_stroke(cr);
    disc(cr, x, cy, 7.5);
    rgb8(cr, 27, 28, 31);
    cairo_fill(cr);
}

// t is the tip's y, d = -1 for up and +1 for down.
void lever(cairo_t* cr, double x, double y, double t, double d) {
    const double py = y + 88;
    cairo_new_path(cr);
    // The shadow goes first and leans to the right, with its end 3 units below the tip, so that
    // the shaft drawn next covers part of it.
    cairo_move_to(cr, x - 2, py);
    cairo_line_to(cr, x + 6, t + 3);
    cairo_line_to(cr, x + 12, t + 3);
    cairo_line_to(cr, x + 5, py);
    cairo_close_path(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.35);
    cairo_fill(cr);

    cairo_new_path(cr);
    cairo_move_to(cr, x - 3.5, py);
    cairo_line_to(cr, x - 5.5, t);
    cairo_line_to(cr, x + 5.5, t);
    cairo_line_to(cr, x + 3.5, py);
    cairo_close_path(cr);
    // Both ends have the same y, so the shading runs across the shaft and gives it a round look
    // with the bright line just left of centre.
    cairo_pattern_t* shaft = cairo_pattern_create_linear(x - 6, 0, x + 6, 0);
    cairo_pattern_add_color_stop_rgb(shaft, 0, 0.5, 0.51, 0.53);
    cairo_pattern_add_color_stop_rgb(shaft, 0.45, 0.97, 0.97, 0.98);
    cairo_pattern_add_color_stop_rgb(shaft, 1, 0.45, 0.46, 0.48);
    fillWith(cr, shaft);

    disc(cr, x, t, 7);
    // The highlight is set off from the ball's centre by direction: its y is t + 1 for a raised
    // lever and t - 3 for a lowered one.
    cairo_pattern_t* ball = cairo_pattern_create_radial(x - 2, t - 2 * d - 1, 1, x, t, 7.5);
    cairo_pattern_add_color_stop_rgb(ball, 0, 1, 1, 1);
    cairo_pattern_add_color_stop_rgb(ball, 0.6, 0.78, 0.79, 0.81);
    cairo_pattern_add_color_stop_rgb(ball, 1, 0.45, 0.46, 0.48);
    fillWith(cr, ball);
}

// In the middle position the lever points at the viewer, so there is no shaft, just a ball over
// the nut with radius 9 instead of 7.
void middleBall(cairo_t* cr, double x, double y) {
    disc(cr, x, y + 88, 9);
    cairo_pattern_t* ball = cairo_pattern_create_radial(x - 3, y + 85, 1, x, y + 88, 10);
    cairo_pattern_add_color_stop_rgb(ball, 0, 1, 1, 1);
    cairo_pattern_add_color_stop_rgb(ball, 0.6, 0.75, 0.76, 0.78);
    cairo_pattern_add_color_stop_rgb(ball, 1, 0.42, 0.43, 0.45);
    fillWith(cr, ball);
}

}  // namespace

// The options array must hold count valid strings. A selected value outside the range lights no
// lamp or label, yet the lever is still drawn, pointing down.
void toggle(cairo_t* cr, double x, double y, int selected, int count, const char* title,
            const char* const* options, const char* caption, bool /*flag*/) {
    // Two positions use the outer rows of the three-row grid.
    const double step = count == 3 ? 27.0 : 54.0;

    if (title) {
        font(cr, 14, true);
        rgb8(cr, 220, 222, 226);
        cairo_new_path(cr);
        textCentred(cr, title, x, y + 40);
    }

    plate(cr, x, y);

    for (int i = 0; i < count; ++i) {
        // Three positions put the lamps at y + 61, 88 and 115; two positions use 61 and 115.
        disc(cr, x + 13, y + 61 + step * i, 2);
        if (i == selected)
            rgb8(cr, 255, 217, 138);
        else
            rgb8(cr, 80, 83, 90);
        cairo_fill(cr);
    }

    nut(cr, x, y);

    // The middle is tested together with count, because index 1 of a two-position switch is its
    // lower end.
    if (count == 3 && selected == 1)
        middleBall(cr, x, y);
    else if (selected == 0)
        lever(cr, x, y, y + 57, -1);
    else
        lever(cr, x, y, y + 119, 1);

    for (int i = 0; i < count; ++i) {
        const bool on = i == selected;
        font(cr, 12.5, on);
        if (on)
            rgb8(cr, 255, 217, 138);
        else
            rgb8(cr, 141, 145, 154);
        cairo_new_path(cr);
        // The baseline sits 5 units below the lamp's centre, which brings the text level with its
        // lamp.
        textLeft(cr, options[i], x + 24, y + 66 + step * i);
    }

    if (caption) {
        font(cr, 12, false);
        rgb8(cr, 154, 158, 166);
        cairo_new_path(cr);
        textCentred(cr, caption, x, y + 144);
    }
}

}  // namespace ohw
