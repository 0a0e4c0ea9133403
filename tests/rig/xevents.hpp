// Pointer events sent straight to a window, as the server would deliver
// them, for the editor tests that drive a real X window.
#pragma once

#include <X11/Xlib.h>

#include <cmath>

namespace xev {

inline void send(Display* d, Window w, XEvent& e, long mask) {
    e.xany.display = d;
    e.xany.window = w;
    XSendEvent(d, w, False, mask, &e);
    XSync(d, False);
}

// ButtonPress or ButtonRelease of button b at (x, y), at server time t.
inline void button(Display* d, Window w, int type, double x, double y, unsigned b, Time t) {
    XEvent e{};
    e.type = type;
    e.xbutton.root = DefaultRootWindow(d);
    e.xbutton.time = t;
    e.xbutton.x = int(std::lround(x));
    e.xbutton.y = int(std::lround(y));
    e.xbutton.button = b;
    e.xbutton.same_screen = True;
    send(d, w, e, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask);
}

inline void motion(Display* d, Window w, double x, double y) {
    XEvent e{};
    e.type = MotionNotify;
    e.xmotion.root = DefaultRootWindow(d);
    e.xmotion.x = int(std::lround(x));
    e.xmotion.y = int(std::lround(y));
    e.xmotion.same_screen = True;
    send(d, w, e, PointerMotionMask);
}

inline void leave(Display* d, Window w) {
    XEvent e{};
    e.type = LeaveNotify;
    e.xcrossing.root = DefaultRootWindow(d);
    send(d, w, e, LeaveWindowMask);
}

}  // namespace xev
