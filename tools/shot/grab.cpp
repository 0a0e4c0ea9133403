/*
 * Copies a window's pixels from the X server into a cairo image, and counts the pixels of such an
 * image that lie near a colour. Both functions treat a pixel as one 32-bit word with red in bits
 * 16-23, green in 8-15 and blue in 0-7. The caller owns the returned surface.
 */
#include "tools/shot/grab.hpp"

#include <X11/Xutil.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace kshot {

cairo_surface_t* grab(Display* d, Window w) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a)) return nullptr;
    XImage* im = XGetImage(d, w, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (!im) return nullptr;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, a.width, a.height);
    // Cairo requires a flush before its pixels are touched directly and mark_dirty afterwards.
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < a.height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + size_t(y) * stride);
        for (int x = 0; x < a.width; ++x) row[x] = uint32_t(XGetPixel(im, x, y)) & 0xFFFFFF;
    }
    cairo_surface_mark_dirty(s);
    XDestroyImage(im);
    return s;
}

int countColour(cairo_surface_t* s, int r, int g, int b, int tol, int x0, int y0, int x1, int y1) {
    const unsigned char* data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    // Clipping keeps the reads inside the image; a rectangle wholly outside it leaves the loops
    // empty and gives 0.
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, cairo_image_surface_get_width(s));
    y1 = std::min(y1, cairo_image_surface_get_height(s));
    int n = 0;
    for (int y = y0; y < y1; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * stride);
        for (int x = x0; x < x1; ++x) {
            uint32_t c = row[x];
            // With r 77 and tol 8, red from 69 to 85 passes.
            n += std::abs(int(c >> 16 & 255) - r) <= tol && std::abs(int(c >> 8 & 255) - g) <= tol &&
                 std::abs(int(c & 255) - b) <= tol;
        }
    }
    return n;
}

}  // namespace kshot
