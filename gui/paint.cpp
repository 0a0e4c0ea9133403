/*
 * Thin wrappers that set cairo state or draw one primitive with it. Colour, font and line width
 * persist in the context, so callers set them before text, fillRect or line, while circle just
 * adds to the path and leaves the fill or stroke to the caller.
 */
#include "gui/paint.hpp"

#include <cmath>

namespace kgui {

void rgb(cairo_t* cr, int r, int g, int b, double a) {  // [main]
    cairo_set_source_rgba(cr, r / 255.0, g / 255.0, b / 255.0, a);
}

void font(cairo_t* cr, double size, bool bold) {  // [main]
    cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
}

void text(cairo_t* cr, const char* s, double x, double y, Align a) {  // [main]
    cairo_text_extents_t e;
    cairo_text_extents(cr, s, &e);
    double dx = a == Align::Left ? 0 : a == Align::Centre ? e.width / 2 : e.width;
    cairo_move_to(cr, x - dx - e.x_bearing, y);
    cairo_show_text(cr, s);
    cairo_new_path(cr);
}

void fillRect(cairo_t* cr, double x, double y, double w, double h) {  // [main]
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
}

void circle(cairo_t* cr, double x, double y, double r) {  // [main]
    // Without a new sub-path cairo would join an existing current point to the start of the arc.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x, y, r, 0, 2 * M_PI);
}

void line(cairo_t* cr, double x0, double y0, double x1, double y1) {  // [main]
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
    cairo_stroke(cr);
}

}  // namespace kgui
