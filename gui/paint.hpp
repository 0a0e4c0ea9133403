// Small cairo helpers shared by the editor's drawing files.
#pragma once

#include <cairo.h>

namespace kgui {

enum class Align { Left, Centre, Right };

// 8-bit colour components.
void rgb(cairo_t* cr, int r, int g, int b, double a = 1.0);  // [main]
void font(cairo_t* cr, double size, bool bold = false);      // [main]
// Text with its baseline at y, placed by its ink extents against x.
void text(cairo_t* cr, const char* s, double x, double y, Align a);  // [main]
void fillRect(cairo_t* cr, double x, double y, double w, double h);  // [main]
void circle(cairo_t* cr, double x, double y, double r);              // [main]
void line(cairo_t* cr, double x0, double y0, double x1, double y1);  // [main]

}  // namespace kgui
