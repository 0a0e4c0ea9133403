#pragma once
// Drawing helpers shared by the panel's parts: colours, lettering, metal.
#include <cairo.h>

#include <cstdint>

namespace mkp {

// Deterministic noise so that every run of the tool yields the same picture.
struct Rng {
    uint32_t s = 0x9e3779b9u;
    double next();  // uniform in [0, 1)
};

void rgb(cairo_t* cr, double r, double g, double b, double a = 1.0);
void font(cairo_t* cr, const char* family, double size, bool bold, bool italic = false);

// Text with extra spacing between letters, as screen printing is usually set.
// Returns the drawn width.
double tracked(cairo_t* cr, const char* s, double tracking, bool draw);
void textCentred(cairo_t* cr, const char* s, double x, double y, double tracking = 0);
void textLeft(cairo_t* cr, const char* s, double x, double y, double tracking = 0);
void textRight(cairo_t* cr, const char* s, double x, double y, double tracking = 0);
// Centred on (x, y) both ways, for numerals around a scale.
void textAt(cairo_t* cr, const char* s, double x, double y);

void circle(cairo_t* cr, double x, double y, double r);
void roundRect(cairo_t* cr, double x, double y, double w, double h, double r);

// Horizontal grain over the rectangle: long faint streaks, lighter and darker.
void brush(cairo_t* cr, Rng& rng, double x, double y, double w, double h, double strength);
// Round spun-metal cap with its conical sheen and a bevelled rim.
void spun(cairo_t* cr, Rng& rng, double x, double y, double r);
// Chrome pan-head screw with a cross recess.
void screw(cairo_t* cr, double x, double y, double r, double turn);
// Soft drop shadow of a round part.
void shadow(cairo_t* cr, double x, double y, double r, double dx, double dy, double alpha);
// Six-sided nut, chrome, its flats turned by turn radians.
void hexNut(cairo_t* cr, double x, double y, double r, double turn);

}  // namespace mkp
