// Reading back what an X window shows.
#pragma once

#include <X11/Xlib.h>
#include <cairo.h>

namespace kshot {

// The window's pixels (its own area, children included) as an RGB24 image;
// null if the server refuses (the window is not viewable, say).
cairo_surface_t* grab(Display* d, Window w);
// Pixels of the image within tol of the colour in every component, inside
// the rectangle (x0, y0)..(x1, y1) exclusive.
int countColour(cairo_surface_t* s, int r, int g, int b, int tol, int x0, int y0, int x1, int y1);

}  // namespace kshot
