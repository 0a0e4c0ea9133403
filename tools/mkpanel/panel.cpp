/*
 * Paints the amplifier's front panel from back to front: plate, logo band and edges, then marks,
 * scales and labels, and last knobs, sockets and screws. Later parts cover earlier ones, so the
 * order of calls in drawPanel() matters. One Rng runs through plate, band and knobs, so an extra
 * draw from it changes the grain of whatever follows. Positions come from the tables shared with
 * the parts code or are fixed coordinates on the W by H picture.
 */
#include "tools/mkpanel/panel.hpp"

#include <cmath>

#include "tools/mkpanel/paint.hpp"
#include "tools/mkpanel/parts.hpp"

namespace mkp {
namespace {

constexpr double BAND = 58;  // height of the black logo band
// Shared baseline that keeps socket, switch and knob names on one line.
constexpr double LABEL_Y = 228;

// Colour of the printed lettering; it stays set until another source replaces it.
void ink(cairo_t* cr) { rgb(cr, 0.10, 0.10, 0.11); }

void faceplate(cairo_t* cr, Rng& rng) {
    // Brushed aluminium, a touch warmer and lighter near the top edge.
    cairo_pattern_t* g = cairo_pattern_create_linear(0, BAND, 0, H);
    cairo_pattern_add_color_stop_rgb(g, 0, 0.84, 0.84, 0.83);
    cairo_pattern_add_color_stop_rgb(g, 0.5, 0.77, 0.78, 0.78);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.66, 0.67, 0.68);
    cairo_set_source(cr, g);
    cairo_rectangle(cr, 0, BAND, W, H - BAND);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
    // The grain goes over the base tone but under the reflection, so the sheen lies across the
    // streaks.
    brush(cr, rng, 0, BAND, W, H - BAND, 0.16);

    // Broad soft reflection across the plate.
    cairo_pattern_t* sheen = cairo_pattern_create_linear(0, 0, W, 0);
    // White throughout, with alpha alone changing: two highlights peak at 35 and 80 percent of the
    // width and fade out between and beyond.
    cairo_pattern_add_color_stop_rgba(sheen, 0, 1, 1, 1, 0);
    cairo_pattern_add_color_stop_rgba(sheen, 0.35, 1, 1, 1, 0.10);
    cairo_pattern_add_color_stop_rgba(sheen, 0.55, 1, 1, 1, 0.0);
    cairo_pattern_add_color_stop_rgba(sheen, 0.8, 1, 1, 1, 0.07);
    cairo_pattern_add_color_stop_rgba(sheen, 1, 1, 1, 1, 0);
    cairo_set_source(cr, sheen);
    cairo_rectangle(cr, 0, BAND, W, H - BAND);
    cairo_fill(cr);
    cairo_pattern_destroy(sheen);

    // Bottom edge folds away from the light.
    cairo_pattern_t* fold = cairo_pattern_create_linear(0, H - 8, 0, H);
    cairo_pattern_add_color_stop_rgba(fold, 0, 0, 0, 0, 0);
    cairo_pattern_add_color_stop_rgba(fold, 1, 0, 0, 0, 0.45);
    cairo_set_source(cr, fold);
    cairo_rectangle(cr, 0, H - 8, W, 8);
    cairo_fill(cr);
    cairo_pattern_destroy(fold);
}

// Must follow faceplate(), because the trim strip reaches 3 units down over the plate.
void band(cairo_t* cr, Rng& rng) {
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, BAND);
    cairo_pattern_add_color_stop_rgb(g, 0, 0.13, 0.13, 0.14);
    cairo_pattern_add_color_stop_rgb(g, 0.15, 0.08, 0.08, 0.09);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.05, 0.05, 0.055);
    cairo_set_source(cr, g);
    cairo_rectangle(cr, 0, 0, W, BAND);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
    // Much weaker than the plate's 0.16, since light streaks stand out more on black.
    brush(cr, rng, 0, 0, W, BAND, 0.05);
    // Chrome trim strip between band and plate.
    cairo_pattern_t* t = cairo_pattern_create_linear(0, BAND - 1, 0, BAND + 3);
    cairo_pattern_add_color_stop_rgb(t, 0, 0.30, 0.30, 0.32);
    cairo_pattern_add_color_stop_rgb(t, 0.35, 0.97, 0.97, 0.98);
    cairo_pattern_add_color_stop_rgb(t, 1, 0.45, 0.46, 0.48);
    cairo_set_source(cr, t);
    cairo_rectangle(cr, 0, BAND - 1, W, 4);
    cairo_fill(cr);
    cairo_pattern_destroy(t);
    // Top edge catch light.
    rgb(cr, 1, 1, 1, 0.18);
    cairo_rectangle(cr, 0, 0, W, 1);
    cairo_fill(cr);
}

// Chrome-filled lettering: the glyph outline filled with a vertical gradient.
void chromeText(cairo_t* cr, const char* s, double x, double y, double top, double bottom) {
    cairo_new_path(cr);
    cairo_move_to(cr, x, y);
    cairo_text_path(cr, s);
    cairo_pattern_t* g = cairo_pattern_create_linear(0, top, 0, bottom);
    cairo_pattern_add_color_stop_rgb(g, 0, 1.0, 1.0, 1.0);
    // The two close stops form a sharp horizon, as in polished metal: from 16 to 42 the tone drops
    // between about 28.5 and 29.5.
    cairo_pattern_add_color_stop_rgb(g, 0.48, 0.80, 0.81, 0.83);
    cairo_pattern_add_color_stop_rgb(g, 0.52, 0.55, 0.56, 0.58);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.88, 0.89, 0.90);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
}

void makerMark(cairo_t* cr) {
    // Emblem: a roundel carrying the ohm sign.
    const double cx = 64, cy = 29;
    circle(cr, cx, cy, 17);
    cairo_pattern_t* ring = cairo_pattern_create_linear(cx - 17, cy - 17, cx + 17, cy + 17);
    cairo_pattern_add_color_stop_rgb(ring, 0, 0.98, 0.98, 0.99);
    cairo_pattern_add_color_stop_rgb(ring, 0.5, 0.60, 0.61, 0.63);
    cairo_pattern_add_color_stop_rgb(ring, 1, 0.85, 0.86, 0.87);
    cairo_set_source(cr, ring);
    cairo_fill(cr);
    cairo_pattern_destroy(ring);
    // The smaller disc covers the middle of the metal one and leaves a ring 2.5 wide.
    circle(cr, cx, cy, 14.5);
    rgb(cr, 0.62, 0.10, 0.08);
    cairo_fill(cr);
    // The fill above used up the path, so the circle is built again for the gloss.
    circle(cr, cx, cy, 14.5);
    cairo_pattern_t* gloss = cairo_pattern_create_linear(0, cy - 14, 0, cy + 14);
    cairo_pattern_add_color_stop_rgba(gloss, 0, 1, 1, 1, 0.35);
    cairo_pattern_add_color_stop_rgba(gloss, 0.5, 1, 1, 1, 0.0);
    cairo_pattern_add_color_stop_rgba(gloss, 1, 0, 0, 0, 0.3);
    cairo_set_source(cr, gloss);
    cairo_fill(cr);
    cairo_pattern_destroy(gloss);
    font(cr, "Serif", 22, true);
    rgb(cr, 0.98, 0.95, 0.88);
    // textAt() centres the sign by its ink, so it sits in the roundel whatever its bearings are.
    textAt(cr, "\u03a9", cx, cy + 0.5);

    font(cr, "Serif", 30, true, true);
    chromeText(cr, "Ohmhaus", 92, 40, 16, 42);
}

// Laid out from the right edge inwards: the model name ends at 1336, and its measured width fixes
// kx, from which the other pieces hang. If the name were 120 wide, kx would be 1216, the script
// name would end at 1204, the thin rule would stand at 1094 and the capitals would end at 1088.
void modelMark(cairo_t* cr) {
    font(cr, "Sans", 31, true);
    cairo_text_extents_t e;
    // Measured with the font chromeText() draws in; a font change between the two would shift the
    // right edge.
    cairo_text_extents(cr, "KRT-CL", &e);
    const double right = 1336;
    const double kx = right - e.x_advance;
    chromeText(cr, "KRT-CL", kx, 41, 18, 42);

    font(cr, "Serif", 24, false, true);
    rgb(cr, 0.93, 0.80, 0.52);
    textRight(cr, "Valvora", kx - 12, 40);

    // Rating plate wording in spaced capitals, left of the model name.
    font(cr, "Sans", 9.5, true);
    rgb(cr, 0.72, 0.73, 0.75);
    textRight(cr, "300 WATT ALL-TUBE", kx - 128, 27, 2.2);
    textRight(cr, "BASS AMPLIFIER", kx - 128, 41, 2.2);
    rgb(cr, 0.93, 0.80, 0.52, 0.8);
    cairo_rectangle(cr, kx - 122, 16, 1.2, 28);
    cairo_fill(cr);
}

// Sets font and colour itself, so it can follow any other drawing.
void label(cairo_t* cr, const char* s, double x, double tracking = 1.6) {
    font(cr, "Sans", 12.5, true);
    ink(cr);
    textCentred(cr, s, x, LABEL_Y, tracking);
}

// Heading and bracket take their place from the first two entries of JACKS, so they follow when
// those sockets move.
void inputSection(cairo_t* cr) {
    const double x0 = JACKS[0].x, x1 = JACKS[1].x, mid = (x0 + x1) / 2;
    font(cr, "Sans", 12.5, true);
    ink(cr);
    textCentred(cr, "INPUT", mid, 92, 2.5);
    // Bracket joining the two sockets under the heading.
    cairo_set_line_width(cr, 1.3);
    cairo_new_path(cr);
    // An open path of three sides; the legs drop from 102 to 114, towards the sockets.
    cairo_move_to(cr, x0, 114);
    cairo_line_to(cr, x0, 102);
    cairo_line_to(cr, x1, 102);
    cairo_line_to(cr, x1, 114);
    cairo_stroke(cr);
    for (const Jack& j : JACKS) {
        label(cr, j.name, j.x);
        // label() has just changed font and colour, so both are set again for the smaller hint.
        font(cr, "Sans", 8.5, true);
        rgb(cr, 0.25, 0.25, 0.27);
        textCentred(cr, j.hint, j.x, 198, 1.4);
    }
}

void switches(cairo_t* cr) {
    for (const Sw& s : KRTSW) {
        switchBody(cr, s.x, s.y);
        font(cr, "Sans", 9, true);
        ink(cr);
        textCentred(cr, "ON", s.x, 88, 1.2);
        textCentred(cr, "OFF", s.x, 202, 1.2);
        // The two switches sit close together: tighter set so the names stay apart.
        label(cr, s.name, s.x, 0.3);
    }
}

void divider(cairo_t* cr, double x) {
    // Engraved line: dark groove with a bright edge to its right.
    rgb(cr, 0, 0, 0, 0.28);
    // Leaves 20 units free below the band and above the bottom edge.
    cairo_rectangle(cr, x, BAND + 20, 1, H - BAND - 40);
    cairo_fill(cr);
    rgb(cr, 1, 1, 1, 0.45);
    cairo_rectangle(cr, x + 1, BAND + 20, 1, H - BAND - 40);
    cairo_fill(cr);
}

void sideEdges(cairo_t* cr) {
    // The plate's ends turn back into the chassis.
    for (int side = 0; side < 2; ++side) {
        // x0 is the outer edge on either side and the gradient runs inwards, so stop 0 is the dark
        // one for both. The right end is darker, away from the light at the upper left.
        const double x0 = side ? W : 0, x1 = side ? W - 6 : 6;
        cairo_pattern_t* g = cairo_pattern_create_linear(x0, 0, x1, 0);
        cairo_pattern_add_color_stop_rgba(g, 0, 0, 0, 0, side ? 0.5 : 0.35);
        cairo_pattern_add_color_stop_rgba(g, 1, 0, 0, 0, 0);
        cairo_set_source(cr, g);
        cairo_rectangle(cr, side ? W - 6 : 0, 0, 6, H);
        cairo_fill(cr);
        cairo_pattern_destroy(g);
    }
}

}  // namespace

void drawPanel(cairo_t* cr) {
    // Starts from the same seed on each call, which makes the picture repeatable.
    Rng rng;
    cairo_save(cr);
    faceplate(cr, rng);
    band(cr, rng);
    // Covers the full height, so it has to come after both plate and band.
    sideEdges(cr);
    makerMark(cr);
    modelMark(cr);

    divider(cr, 258);
    divider(cr, 617);

    inputSection(cr);
    switches(cr);
    // Printed beside the positions in KRTFPOS, entry by entry; the two lists must keep the same
    // order and length.
    const char* const FREQ[5] = {"220", "450", "800", "1.6k", "3k"};
    for (const Knob& k : KRTKNOB) {
        // The stepped knob is recognised by its x alone. If it moves in KRTKNOB this number must
        // move too, or it gets the plain dial.
        if (k.x == 990)
            stepScale(cr, k.x, k.y, k.r, KRTFPOS, FREQ, 5);
        else
            dialScale(cr, k.x, k.y, k.r);
        label(cr, k.name, k.x);
    }
    // A second pass, so that a knob's edge and shadow lie over the finished scales, its
    // neighbours' included.
    for (const Knob& k : KRTKNOB) knob(cr, rng, k.x, k.y, k.r);
    for (const Jack& j : JACKS) jack(cr, j.x, j.y);

    // The last argument turns the cross recess, in radians; different values keep the four screws
    // from looking stamped.
    screw(cr, 22, 29, 7, 0.35);
    screw(cr, W - 22, 29, 7, 1.1);
    screw(cr, 22, 234, 7, 0.8);
    screw(cr, W - 22, 234, 7, 0.15);
    cairo_restore(cr);
}

}  // namespace mkp
