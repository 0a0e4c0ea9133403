/*
 * Counts guards per thread and swaps the X error handler when that count leaves or returns to
 * zero. The registry and its error counter are shared by the process: onError looks the failing
 * display up there, then drops the error or passes it to the handler saved for the current thread.
 * A display has to be registered before its errors can be counted.
 */
#include "gui/ohx.hpp"

#include <vector>

namespace ohx {

Reg& reg() {  // [any]
    static Reg r;
    return r;
}

int& depth() {  // [any]
    thread_local int d = 0;
    return d;
}

XErrorHandler& prevH() {  // [any]
    thread_local XErrorHandler h = nullptr;
    return h;
}

int onError(Display* d, XErrorEvent* e) {  // [any]
    {
        Reg& r = reg();
        std::lock_guard<std::mutex> lock(r.m);
        if (r.displays.count(d)) {
            r.errors.fetch_add(1);
            return 0;
        }
    }
    XErrorHandler h = prevH();
    if (h && h != onError) return h(d, e);
    return 0;
}

Guard::Guard() {  // [any]
    if (depth()++ == 0) {
        XErrorHandler old = XSetErrorHandler(onError);
        prevH() = old == onError ? nullptr : old;
    }
}

Guard::~Guard() {  // [any]
    if (--depth() != 0) return;
    std::vector<Display*> all;
    {
        Reg& r = reg();
        std::lock_guard<std::mutex> lock(r.m);
        // Copied so that the lock is released before XSync, which can call onError on this thread
        // and lock the same non-recursive mutex.
        all.assign(r.displays.begin(), r.displays.end());
    }
    for (Display* d : all) XSync(d, False);
    XErrorHandler replaced = XSetErrorHandler(prevH());
    // Somebody installed a handler of their own while we held ours: theirs wins.
    if (replaced != onError) XSetErrorHandler(replaced);
    prevH() = nullptr;
}

void addDisplay(Display* d) {  // [main]
    Reg& r = reg();
    std::lock_guard<std::mutex> lock(r.m);
    r.displays.insert(d);
}

void removeDisplay(Display* d) {  // [main]
    Reg& r = reg();
    std::lock_guard<std::mutex> lock(r.m);
    r.displays.erase(d);
}

}  // namespace ohx
