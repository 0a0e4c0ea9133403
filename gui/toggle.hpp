#pragma once
// One lever toggle of the editor's settings strip: title, plate with a chrome
// lever, one indicator dot per position, option names and a caption.
#include <cairo.h>

namespace ohw {

// Draws the widget centred on x; its vertical layout is fixed and measured
// from y (callers pass 0). count is 2 or 3, selected 0..count-1 from the top;
// a selected 1 of three positions puts the lever straight out. title and
// caption may be null. flag is accepted for call compatibility and does not
// change the drawing. Leaves source, line width and font changed, the
// transformation untouched.
void toggle(cairo_t* cr, double x, double y, int selected, int count, const char* title,
            const char* const* options, const char* caption, bool flag);

}  // namespace ohw
