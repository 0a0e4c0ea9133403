// "clap.gui": the editor window's lifecycle as the host drives it.
#include <X11/Xlib.h>
#include <cairo-xlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "gui/editor.hpp"
#include "gui/gui.hpp"
#include "gui/ohx.hpp"
#include "plugin/threads.hpp"

// Entries are matched by position to the members of clap_plugin_gui. Several neighbours share a
// signature, such as g_set_parent and g_set_transient or g_show and g_hide, so a swapped pair
// would still compile.
const clap_plugin_gui EXT_GUI = {
    g_supported,  g_preferred,     g_create,        g_destroy,     g_set_scale,
    g_get_size,   g_can_resize,    g_resize_hints,  g_adjust_size, g_set_size,
    g_set_parent, g_set_transient, g_suggest_title, g_show,        g_hide,
};

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

bool isX11(const char* api) { return api && std::strcmp(api, CLAP_WINDOW_API_X11) == 0; }

// Null when the host offers no timer support. Callers test both the table and the function they
// need.
const clap_host_timer_support* hostTimers(Plugin* p) {  // [main]
    if (!p->host || !p->host->get_extension) return nullptr;
    return static_cast<const clap_host_timer_support*>(p->host->get_extension(p->host, CLAP_EXT_TIMER_SUPPORT));
}

// The callbacks hold a bare p, so the Gui must not outlive its Plugin; g_destroy and g_close both
// delete it.
void install(Plugin* p, kgui::Gui* g) {  // [main]
    g->getParam = [p](int id) { return p->params[id].load(); };
    g->setParam = [p](int id, double v) { kgui::pushValue(p, id, v); };
    g->statusText = [p] { return p->statusLine; };
    g->gesture = [p](int id, bool begin) { kgui::pushGesture(p, id, begin); };
    g->resetPeak = [p] {
        p->inPeak.exchange(0);
        p->inPeakReset.exchange(true);
    };
    g->requestPlot = [p](std::vector<double>& cur, std::vector<double>& ref) { curves(p, cur, ref); };
    kgui::installPresets(p, g);
}

Display* dpy(Plugin* p) { return reinterpret_cast<Display*>(p->display); }

}  // namespace

bool g_supported(const clap_plugin*, const char* api, bool is_floating) {  // [main]
    // The same condition as in g_create, so what is reported as supported here is not refused
    // there for its window type.
    return isX11(api) && !is_floating;
}

bool g_preferred(const clap_plugin*, const char** api, bool* is_floating) {  // [main]
    if (api) *api = CLAP_WINDOW_API_X11;
    if (is_floating) *is_floating = false;
    return true;
}

// Each step runs only if its result is missing, so a repeated call reuses the connection, editor
// and timer. A host without timers still gets true.
bool g_create(const clap_plugin* plugin, const char* api, bool is_floating) {  // [main]
    ohx::Guard guard;
    if (!isX11(api) || is_floating) return false;
    Plugin* p = self(plugin);
    KRT_ON_MAIN(p);
    {
        Lock lock(p->guiM);
        // The connection survives g_destroy and serves the next editor; g_close is what ends it.
        if (!p->display) {
            ohx::Guard inner;
            Display* d = XOpenDisplay(nullptr);
            if (!d) {
                p->display = nullptr;
                return false;
            }
            ohx::addDisplay(d);
            p->display = d;
        }
        if (!p->gui) {
            auto* g = new (std::nothrow) kgui::Gui();
            if (!g) return false;
            // Callbacks are installed before p->gui is set, so no one finds an editor whose
            // callbacks are empty.
            install(p, g);
            p->gui = g;
        }
        p->guiHeight = kgui::heightFor(p->guiWidth);
    }
    // guiM has been released by now, so the host is not called with it held. g_destroy keeps to
    // this too, taking the lock after its timer call.
    const clap_host_timer_support* ts = hostTimers(p);
    if (ts && ts->register_timer && p->timerId == -1) {
        clap_id id = CLAP_INVALID_ID;
        // A timerId of -1 means no timer, which is also what CLAP_INVALID_ID becomes as an
        // int32_t.
        if (ts->register_timer(p->host, 33, &id)) p->timerId = int32_t(id);
    }
    return true;
}

void g_destroy(const clap_plugin* plugin) {  // [main]
    ohx::Guard guard;
    Plugin* p = self(plugin);
    KRT_ON_MAIN(p);
    int open;
    {
        // dragParam is copied under its lock, which is released before pushGesture runs.
        std::lock_guard<std::mutex> lock(p->guiQM);
        open = p->dragParam;
    }
    if (open >= 0 && open < NPARAM) {
        // The host would otherwise keep an undo step open forever.
        kgui::pushGesture(p, open, false);
    }
    const clap_host_timer_support* ts = hostTimers(p);
    // The timer stops before the editor is deleted, so the host has no tick left to deliver to it.
    if (ts && ts->unregister_timer && p->timerId != -1) {
        ts->unregister_timer(p->host, clap_id(p->timerId));
        p->timerId = -1;
    }
    Lock lock(p->guiM);
    if (p->gui) {
        // Gui has no destructor that frees its X and cairo objects, so delete without release
        // would leak them.
        p->gui->release();
        delete p->gui;
        p->gui = nullptr;
    }
    // The connection stays open, so the window's destruction could otherwise wait in Xlib's
    // buffer. XSync sends it and waits until the server has handled it.
    if (p->display) XSync(dpy(p), False);
}

void g_close(Plugin* p) {  // [main]
    ohx::Guard guard;
    Lock lock(p->guiM);
    // The editor goes first because its window and surfaces still need the connection.
    if (p->gui) {
        p->gui->release();
        delete p->gui;
        p->gui = nullptr;
    }
    if (p->display) {
        XSync(dpy(p), False);
        // Unregistered while the pointer is still valid; XCloseDisplay frees it. Setting it to
        // null afterwards makes a second call do nothing.
        ohx::removeDisplay(dpy(p));
        XCloseDisplay(dpy(p));
        p->display = nullptr;
    }
}

bool g_set_scale(const clap_plugin*, double) { return false; }  // [main]

bool g_get_size(const clap_plugin* plugin, uint32_t* width, uint32_t* height) {  // [main]
    Plugin* p = self(plugin);
    KRT_ON_MAIN(p);
    if (width) *width = uint32_t(std::lround(p->guiWidth));
    if (height) *height = uint32_t(std::lround(p->guiHeight));
    return true;
}

bool g_can_resize(const clap_plugin*) { return true; }  // [main]

bool g_resize_hints(const clap_plugin*, clap_gui_resize_hints* hints) {  // [main]
    if (!hints) return false;
    hints->can_resize_horizontally = true;
    hints->can_resize_vertically = true;
    hints->preserve_aspect_ratio = true;
    // The hints take whole numbers, so 781 stands for the 781.25 that heightFor uses.
    hints->aspect_ratio_width = 1390;
    hints->aspect_ratio_height = 781;
    return true;
}

bool g_adjust_size(const clap_plugin*, uint32_t* width, uint32_t* height) {  // [main]
    if (!width || !height) return false;
    // The width alone decides and the requested height is ignored: 500 x 900 becomes 700 x 393.
    uint32_t w = std::clamp<uint32_t>(*width, 700, 2600);
    *width = w;
    *height = uint32_t(std::lround(kgui::heightFor(w)));
    return true;
}

bool g_set_size(const clap_plugin* plugin, uint32_t width, uint32_t height) {  // [main]
    ohx::Guard guard;
    Plugin* p = self(plugin);
    KRT_ON_MAIN(p);
    Lock lock(p->guiM);
    // Stored even when no window exists, since g_set_parent opens the window at this size.
    p->guiWidth = width;
    p->guiHeight = height;
    kgui::Gui* g = p->gui;
    if (g && g->window) {
        g->width = int(width);
        g->height = int(height);
        if (g->surface) {
            XResizeWindow(dpy(p), g->window, width, height);
            // Cairo does not notice that an X window was resized. Without this call drawing would
            // stay clipped to the old size, so it must come before the repaint.
            cairo_xlib_surface_set_size(g->surface, int(width), int(height));
            g->repaint();
        }
    }
    return true;
}

bool g_set_parent(const clap_plugin* plugin, const clap_window* window) {  // [main]
    ohx::Guard guard;
    Plugin* p = self(plugin);
    KRT_ON_MAIN(p);
    Lock lock(p->guiM);
    kgui::Gui* g = p->gui;
    if (!g || !window) return false;
    // A second parent gets a new window; the old one is closed first, while the decoded panel is
    // kept.
    if (g->window) g->closeWindow();
    if (!p->display) return false;
    g->width = int(std::lround(p->guiWidth));
    g->height = int(std::lround(p->guiHeight));
    g->display = dpy(p);
    return g->openWindow(Window(window->x11));
}

bool g_set_transient(const clap_plugin*, const clap_window*) { return false; }  // [main]

void g_suggest_title(const clap_plugin*, const char*) {}  // [main]

bool g_show(const clap_plugin* plugin) {  // [main]
    ohx::Guard guard;
    Plugin* p = self(plugin);
    KRT_ON_MAIN(p);
    Lock lock(p->guiM);
    kgui::Gui* g = p->gui;
    if (!g) return false;
    if (g->window && g->surface) {
        XMapWindow(dpy(p), g->window);
        XFlush(dpy(p));
    }
    // Painted after mapping, because X need not keep what was drawn into an unmapped window.
    if (g->surface) g->repaint();
    return true;
}

bool g_hide(const clap_plugin* plugin) {  // [main]
    ohx::Guard guard;
    Plugin* p = self(plugin);
    KRT_ON_MAIN(p);
    Lock lock(p->guiM);
    kgui::Gui* g = p->gui;
    if (!g) return false;
    // Unmapping leaves the window, surface and editor state in place, so g_show can bring them
    // back.
    if (g->window) {
        XUnmapWindow(dpy(p), g->window);
        XFlush(dpy(p));
    }
    return true;
}
