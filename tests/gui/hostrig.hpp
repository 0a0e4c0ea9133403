// The built .clap loaded through the project's dlopen host, its editor
// embedded in a parent window this test creates on the private X server.
#pragma once

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <cairo.h>

#include <cmath>
#include <memory>
#include <string>

#include "tests/gui/xserver.hpp"
#include "tests/rig/module.hpp"
#include "tests/rig/xevents.hpp"
#include "tools/host/host.hpp"
#include "tools/shot/grab.hpp"

namespace hostrig {

using rig::module;

struct Editor : ::testing::Test {
    Display* d = nullptr;  // the test's own connection
    std::unique_ptr<khost::Instance> inst;
    const clap_plugin_gui* gui = nullptr;
    Window parent = 0;

    void SetUp() override {
        ASSERT_NE(xserver::display(), nullptr) << "Xvfb did not start";
        ASSERT_TRUE(module().isOpen()) << module().error();
        d = XOpenDisplay(xserver::display());
        ASSERT_NE(d, nullptr);
        inst = std::make_unique<khost::Instance>(module());
        ASSERT_TRUE(inst->create());
        gui = inst->ext<clap_plugin_gui>(CLAP_EXT_GUI);
        ASSERT_NE(gui, nullptr);
    }
    void TearDown() override {
        inst.reset();  // destroys the plug-in, which closes its editor
        if (parent) XDestroyWindow(d, parent);
        if (d) XCloseDisplay(d);
    }

    const clap_plugin* pl() const { return inst->plugin(); }

    // create, set_size, set_parent into a fresh parent, show.
    void open(uint32_t w = 1200) {
        uint32_t h = 0;
        ASSERT_TRUE(gui->create(pl(), CLAP_WINDOW_API_X11, false));
        gui->adjust_size(pl(), &w, &h);
        ASSERT_TRUE(gui->set_size(pl(), w, h));
        makeParent(w, h);
        clap_window win{CLAP_WINDOW_API_X11, {}};
        win.x11 = parent;
        ASSERT_TRUE(gui->set_parent(pl(), &win));
        ASSERT_TRUE(gui->show(pl()));
        tick();
    }
    void makeParent(uint32_t w, uint32_t h) {
        parent = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, w, h, 0, 0, 0x101010);
        XMapWindow(d, parent);
        XSync(d, False);
    }
    // The editor's window: the parent's only child.
    Window child() {
        Window root, par, *kids = nullptr;
        unsigned n = 0;
        Window c = 0;
        if (XQueryTree(d, parent, &root, &par, &kids, &n) && n > 0) c = kids[n - 1];
        if (kids) XFree(kids);
        return c;
    }
    // One timer tick after everything the test sent has reached the server.
    void tick() {
        XSync(d, False);
        inst->fireTimers();
    }
    void set(clap_id id, double v) {
        khost::EventList in;
        in.value(id, v);
        inst->flush(&in, nullptr);
    }
    // The window as the user sees it.
    cairo_surface_t* shot() {
        XSync(d, False);
        return kshot::grab(d, parent);
    }
    // Events sent straight to the editor's window, as the server would deliver them.
    void send(XEvent& e, long mask) { xev::send(d, child(), e, mask); }
    void button(int type, double x, double y, unsigned b, Time t) { xev::button(d, child(), type, x, y, b, t); }
    void motion(double x, double y) { xev::motion(d, child(), x, y); }
};

inline uint32_t pixel(cairo_surface_t* s, double x, double y) {
    const unsigned char* data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    return *reinterpret_cast<const uint32_t*>(data + int(y + 0.5) * stride + 4 * int(x + 0.5)) & 0xFFFFFF;
}

inline double luma(cairo_surface_t* s, double x, double y) {
    uint32_t c = pixel(s, x, y);
    return 0.299 * (c >> 16 & 255) + 0.587 * (c >> 8 & 255) + 0.114 * (c & 255);
}

}  // namespace hostrig
