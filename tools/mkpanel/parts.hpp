#pragma once
// The panel's fittings. The editor draws pointers, levers and the plug over
// them, so each part leaves room and contrast for what goes on top.
#include <cairo.h>

#include "tools/mkpanel/paint.hpp"

namespace mkp {

// Knob body of radius r: spun cap under the pointer's dark stroke (out to
// 0.62 r), black skirt under its light tip (0.72 r to 0.95 r).
void knob(cairo_t* cr, Rng& rng, double x, double y, double r);
// Printed 0..10 scale over -150..+150 degrees, clockwise from straight up.
void dialScale(cairo_t* cr, double x, double y, double r);
// Printed scale of a stepped selector: one mark and legend per angle (degrees).
void stepScale(cairo_t* cr, double x, double y, double r, const double* deg, const char* const* names, int n);
// Bushing and nut of a lever switch whose lever pivots at (x, y).
void switchBody(cairo_t* cr, double x, double y);
// Quarter-inch input socket centred at (x, y).
void jack(cairo_t* cr, double x, double y);

// Point at radius rr and angle deg (clockwise from straight up) around (x, y).
void polar(double x, double y, double rr, double deg, double& px, double& py);

}  // namespace mkp
