// krt-live's editor window on a private X server: it opens at the editor's
// size, shows the panel, and closing it through the window manager's
// protocol ends the program with the settings saved.
// Before Xlib, whose macros (None, Bool) break Google Test's headers.
#include "tests/live/rig.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>

#include <cmath>
#include <cstring>
#include <thread>

#include "assets/panel.hpp"
#include "tools/shot/grab.hpp"
#include "tools/shot/xvfb.hpp"

#define STB_IMAGE_STATIC
#define STBI_ONLY_JPEG
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

namespace livetest {
namespace {

using namespace std::chrono_literals;

// The top-level window whose class is krt-live's, or 0.
Window findWindow(Display* d) {
    Window root, parent, *kids = nullptr, found = 0;
    unsigned n = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &kids, &n)) return 0;
    for (unsigned k = 0; k < n && !found; ++k) {
        XClassHint cls{};
        if (!XGetClassHint(d, kids[k], &cls)) continue;
        if (cls.res_name && !std::strcmp(cls.res_name, "krt-live")) found = kids[k];
        if (cls.res_name) XFree(cls.res_name);
        if (cls.res_class) XFree(cls.res_class);
    }
    if (kids) XFree(kids);
    return found;
}

double luma(uint32_t c) { return 0.299 * (c >> 16 & 255) + 0.587 * (c >> 8 & 255) + 0.114 * (c & 255); }

// Correlation of the window's top band with the panel picture scaled to the
// window's width, over a grid of points: the panel is there when it is high.
double panelLikeness(cairo_surface_t* s, const unsigned char* px, int pw, int ph) {
    const int w = cairo_image_surface_get_width(s), stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    const double scale = double(pw) / w;
    double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    int n = 0;
    for (int y = 2; y < int(ph / scale) - 2; y += 4)
        for (int x = 2; x < w - 2; x += 4) {
            const double a = luma(*reinterpret_cast<const uint32_t*>(data + y * stride + 4 * x));
            const unsigned char* q =
                px + (size_t(std::lround(y * scale)) * pw + size_t(std::lround(x * scale))) * 3;
            const double b = 0.299 * q[0] + 0.587 * q[1] + 0.114 * q[2];
            sx += a, sy += b, sxx += a * a, syy += b * b, sxy += a * b, ++n;
        }
    const double va = sxx / n - sx * sx / n / n, vb = syy / n - sy * sy / n / n;
    return va > 0 && vb > 0 ? (sxy / n - sx * sy / n / n) / std::sqrt(va * vb) : 0;
}

TEST_F(Live, EditorWindowShowsThePanelAndClosingItEnds) {
    kshot::Xvfb x;
    ASSERT_TRUE(x.start()) << "Xvfb did not start";
    startLive({"--set", "Gain=2"}, {{"DISPLAY", x.name()}});
    Display* d = XOpenDisplay(x.name().c_str());
    ASSERT_NE(d, nullptr);

    int pw = 0, ph = 0, comp = 0;
    unsigned char* px = stbi_load_from_memory(KRTPANEL_JPG, int(KRTPANEL_JPG_LEN), &pw, &ph, &comp, 3);
    ASSERT_NE(px, nullptr);
    Window w = 0;
    double likeness = 0;
    XWindowAttributes a{};
    const auto end = within(60s);
    // The editor paints on its timer, which krt-live's main loop drives.
    while (likeness < 0.8 && std::chrono::steady_clock::now() < end && live.running()) {
        std::this_thread::sleep_for(100ms);
        if (!w) w = findWindow(d);
        if (!w || !XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) continue;
        if (cairo_surface_t* s = kshot::grab(d, w)) {
            likeness = panelLikeness(s, px, pw, ph);
            cairo_surface_destroy(s);
        }
    }
    stbi_image_free(px);
    ASSERT_NE(w, 0u) << live.log();
    EXPECT_GT(likeness, 0.8);
    // The editor's own size, which it reports as 1200 x 674 to start with.
    EXPECT_EQ(a.width, 1200);
    EXPECT_EQ(a.height, 674);
    char* title = nullptr;
    ASSERT_TRUE(XFetchName(d, w, &title));
    EXPECT_STREQ(title, "Valvora KRT-CL Bass Amp");
    XFree(title);

    // A size the editor does not take is put right, and the editor follows.
    XResizeWindow(d, w, 900, 600);
    XSync(d, False);
    const auto resized = within(10s);
    Window child = 0;
    XWindowAttributes ca{};
    while (std::chrono::steady_clock::now() < resized) {
        std::this_thread::sleep_for(50ms);
        Window root, parent, *kids = nullptr;
        unsigned n = 0;
        if (XQueryTree(d, w, &root, &parent, &kids, &n) && n > 0) child = kids[n - 1];
        if (kids) XFree(kids);
        if (XGetWindowAttributes(d, w, &a) && child && XGetWindowAttributes(d, child, &ca) && a.height == 506 &&
            ca.width == 900 && ca.height == 506)
            break;
    }
    EXPECT_EQ(a.width, 900);
    EXPECT_EQ(a.height, 506);
    EXPECT_EQ(ca.width, 900);
    EXPECT_EQ(ca.height, 506);

    // What a window manager sends when the user closes the window.
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &e);
    XSync(d, False);
    EXPECT_EQ(exitWithin(live, 15s), 0) << live.log();
    EXPECT_NE(live.log().find("the window was closed"), std::string::npos) << live.log();
    EXPECT_EQ(slurp(savedState()).rfind("0=2\n", 0), 0u);
    XCloseDisplay(d);
}

}  // namespace
}  // namespace livetest
