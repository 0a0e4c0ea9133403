// The editor's X window, its cairo surface and the decoded panel picture.
#include <cairo-xlib.h>

#include <cstdint>
#include <cstring>

#include "assets/panel.hpp"
#include "gui/gui.hpp"

#define STB_IMAGE_STATIC
#define STBI_ONLY_JPEG
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

namespace kgui {

cairo_surface_t* decodePanel() {  // [main]
    int w = 0, h = 0, comp = 0;
    unsigned char* px = stbi_load_from_memory(KRTPANEL_JPG, int(KRTPANEL_JPG_LEN), &w, &h, &comp, 3);
    if (!px) return nullptr;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        stbi_image_free(px);
        return nullptr;
    }
    cairo_surface_flush(s);
    unsigned char* dst = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(dst + size_t(y) * stride);
        const unsigned char* src = px + size_t(y) * w * 3;
        for (int x = 0; x < w; ++x)
            row[x] = 0xFF000000u | uint32_t(src[3 * x]) << 16 | uint32_t(src[3 * x + 1]) << 8 | src[3 * x + 2];
    }
    cairo_surface_mark_dirty(s);
    stbi_image_free(px);
    return s;
}

void Gui::repaint() {  // [main]
    if (!surface) return;
    cairo_t* cr = cairo_create(surface);
    cairo_push_group(cr);
    drawTo(cr);
    cairo_pop_group_to_source(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    if (display) XFlush(display);
}

bool Gui::openWindow(Window parentWin) {  // [main]
    int scr = DefaultScreen(display);
    parent = parentWin ? parentWin : RootWindow(display, scr);
    XWindowAttributes pa;
    int depth = CopyFromParent;
    Visual* visual = CopyFromParent;
    // A parent that has gone away gives no attributes; the window then takes
    // the parent's depth and visual from the server, which fails cleanly.
    if (XGetWindowAttributes(display, parent, &pa)) {
        depth = pa.depth;
        visual = pa.visual;
    }
    XSetWindowAttributes a;
    std::memset(&a, 0, sizeof a);
    a.background_pixmap = None;  // never cleared by the server: every frame is painted whole
    // Keys arrive only while the preset bar has taken the focus for typing.
    a.event_mask = ButtonPressMask | ButtonReleaseMask | LeaveWindowMask | PointerMotionMask | ExposureMask |
                   StructureNotifyMask | KeyPressMask;
    window = XCreateWindow(display, parent, 0, 0, unsigned(width), unsigned(height), 0, depth, InputOutput, visual,
                           CWBackPixmap | CWEventMask, &a);
    if (!window) return false;
    surface = cairo_xlib_surface_create(display, window, DefaultVisual(display, scr), width, height);
    if (!panel) panel = decodePanel();
    return true;
}

void Gui::closeWindow() {  // [main]
    if (surface) cairo_surface_destroy(surface);
    surface = nullptr;
    if (panelCache) cairo_surface_destroy(panelCache);
    panelCache = nullptr;
    panelCacheScale = 0;
    if (window && display) XDestroyWindow(display, window);
    window = 0;
    // A list or question belongs to the window it was opened in; the
    // server hands the keyboard focus on by itself when that window goes.
    pbar = BarState();
}

void Gui::release() {  // [main]
    closeWindow();
    if (panel) cairo_surface_destroy(panel);
    panel = nullptr;
}

}  // namespace kgui
