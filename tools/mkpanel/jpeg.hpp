#pragma once
#include <cairo.h>

namespace mkp {
// Writes an RGB24/ARGB32 image surface as a baseline JPEG; false on failure.
bool writeJpeg(cairo_surface_t* s, const char* path, int quality);
}  // namespace mkp
