/*
 * Hosts the plug-in's editor in an X window: open() connects to the display, creates the editor,
 * builds a parent window at its size and embeds it. handleEvents() then drains the X queue and
 * hands size changes to resized(), which settles them with the editor. A failed open() leaves what
 * it has made so far in place, and close() works out from created_, d_ and w_ what there is to
 * release.
 */
#include "window.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <cstdlib>

namespace live {

bool EditorWindow::open(khost::Instance& inst, const std::string& title, std::string& error) {
    // Kept as a pointer and used again by close(), so the instance must outlive the editor.
    inst_ = &inst;
    const clap_plugin* pl = inst.plugin();
    gui_ = inst.ext<clap_plugin_gui>(CLAP_EXT_GUI);
    if (!gui_ || !gui_->is_api_supported(pl, CLAP_WINDOW_API_X11, false)) {
        error = "the plug-in has no X11 editor (use --no-gui)";
        return false;
    }
    d_ = XOpenDisplay(nullptr);
    if (!d_) {
        const char* name = std::getenv("DISPLAY");
        error = std::string("cannot open the X display '") + (name ? name : "") +
                "' (use --no-gui to play without the editor)";
        return false;
    }
    if (!gui_->create(pl, CLAP_WINDOW_API_X11, false)) {
        error = "the plug-in could not create its editor";
        return false;
    }
    created_ = true;
    uint32_t w = 0, h = 0;
    // X rejects a window of zero width or height, so a missing or empty size becomes 800 by 600.
    if (!gui_->get_size(pl, &w, &h) || w == 0 || h == 0) {
        w = 800;
        h = 600;
    }
    const int screen = DefaultScreen(d_);
    w_ = XCreateSimpleWindow(d_, RootWindow(d_, screen), 0, 0, w, h, 0, 0, BlackPixel(d_, screen));
    width_ = w;
    height_ = h;
    XStoreName(d_, w_, title.c_str());
    XChangeProperty(d_, w_, XInternAtom(d_, "_NET_WM_NAME", False), XInternAtom(d_, "UTF8_STRING", False), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()), int(title.size()));
    XClassHint cls{const_cast<char*>("krt-live"), const_cast<char*>("Krt-live")};
    XSetClassHint(d_, w_, &cls);
    // With this protocol set, the close button sends a ClientMessage that handleEvents() can
    // recognise, instead of the connection being cut.
    wmDelete_ = XInternAtom(d_, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(d_, w_, &wmDelete_, 1);

    // The window manager offers only the sizes the editor accepts.
    XSizeHints* hints = XAllocSizeHints();
    clap_gui_resize_hints rh{};
    if (gui_->can_resize(pl)) {
        uint32_t minW = 1, minH = 1, maxW = 1u << 15, maxH = 1u << 15;
        // Both extremes, 1 and 32768, go through adjust_size, which rewrites them in place to
        // sizes the editor takes.
        gui_->adjust_size(pl, &minW, &minH);
        gui_->adjust_size(pl, &maxW, &maxH);
        hints->flags = PMinSize | PMaxSize;
        hints->min_width = int(minW);
        hints->min_height = int(minH);
        hints->max_width = int(maxW);
        hints->max_height = int(maxH);
        if (gui_->get_resize_hints(pl, &rh) && rh.preserve_aspect_ratio && rh.aspect_ratio_height > 0) {
            hints->flags |= PAspect;
            hints->min_aspect.x = hints->max_aspect.x = int(rh.aspect_ratio_width);
            hints->min_aspect.y = hints->max_aspect.y = int(rh.aspect_ratio_height);
        }
    } else {
        hints->flags = PMinSize | PMaxSize;
        hints->min_width = hints->max_width = int(w);
        hints->min_height = hints->max_height = int(h);
    }
    XSetWMNormalHints(d_, w_, hints);
    XFree(hints);

    // Brings ConfigureNotify and DestroyNotify; ClientMessage arrives without a mask.
    XSelectInput(d_, w_, StructureNotifyMask);
    XMapWindow(d_, w_);
    // The editor connects on its own; the parent must exist on the server first.
    XSync(d_, False);
    clap_window win{CLAP_WINDOW_API_X11, {}};
    win.x11 = w_;
    if (!gui_->set_parent(pl, &win) || !gui_->show(pl)) {
        error = "the plug-in could not show its editor";
        return false;
    }
    return true;
}

bool EditorWindow::handleEvents() {
    // True without a display, so a run with no editor does not look like a closed window.
    if (!d_) return true;
    bool open = true;
    while (XPending(d_)) {
        XEvent e;
        XNextEvent(d_, &e);
        if (e.type == ClientMessage && Atom(e.xclient.data.l[0]) == wmDelete_)
            open = false;
        else if (e.type == DestroyNotify && e.xdestroywindow.window == w_)
            open = false;
        else if (e.type == ConfigureNotify && e.xconfigure.window == w_)
            resized(uint32_t(e.xconfigure.width), uint32_t(e.xconfigure.height));
    }
    return open;
}

void EditorWindow::resized(uint32_t width, uint32_t height) {
    // Moves and the echo of our own XResizeWindow stop here, which keeps resizing from feeding
    // itself.
    if (width == width_ && height == height_) return;
    const clap_plugin* pl = inst_->plugin();
    uint32_t w = width, h = height;
    // If 1000x700 is adjusted to 1000x625, that is set, stored and given to the window; a refusal
    // at any step restores the previous size.
    if (!gui_->can_resize(pl) || !gui_->adjust_size(pl, &w, &h) || !gui_->set_size(pl, w, h)) {
        w = width_;
        h = height_;
    }
    width_ = w;
    height_ = h;
    // A size the editor does not take is put back to the nearest one it does.
    if (w != width || h != height) XResizeWindow(d_, w_, w, h);
}

void EditorWindow::close() {
    // The editor goes first, while its parent window and the display still exist.
    if (created_ && inst_ && inst_->plugin()) gui_->destroy(inst_->plugin());
    created_ = false;
    if (d_) {
        if (w_) XDestroyWindow(d_, w_);
        XCloseDisplay(d_);
    }
    d_ = nullptr;
    w_ = 0;
}

}  // namespace live
