#pragma once
// The front-panel picture the editor draws its live controls over.
#include <cairo.h>

namespace mkp {

constexpr int W = 1390, H = 260;

// Positions the editor draws on; the artwork must put its fittings here.
struct Knob {
    double x, y, r;
    const char* name;
};
inline constexpr Knob KRTKNOB[6] = {{330, 138, 40, "GAIN"},     {690, 138, 40, "BASS"},
                                    {840, 138, 40, "MIDRANGE"}, {990, 138, 40, "FREQUENCY"},
                                    {1140, 138, 40, "TREBLE"},  {1290, 138, 40, "MASTER"}};
struct Sw {
    double x, y;
    const char* name;
};
inline constexpr Sw KRTSW[2] = {{470, 140, "ULTRA HI"}, {560, 140, "ULTRA LO"}};
inline constexpr double KRTFPOS[5] = {-60, -30, 0, 30, 60};
struct Jack {
    double x, y;
    const char* name;
    const char* hint;
};
inline constexpr Jack JACKS[2] = {{100, 150, "0 dB", "PASSIVE"}, {196, 150, "\u221215 dB", "ACTIVE"}};

// Paints the whole W x H picture with its top left at the origin.
void drawPanel(cairo_t* cr);

}  // namespace mkp
