// X error guard. Xlib's error handler is process-wide and the default one
// exits the process, so every editor call that talks to the X server runs
// under a Guard: errors on the displays our instances opened (a parent window
// the host has already destroyed, say) are swallowed and counted; errors on
// anybody else's display still reach the handler that was there before us.
#pragma once

#include <X11/Xlib.h>

#include <atomic>
#include <mutex>
#include <set>

namespace ohx {

// The displays plug-in instances opened, process-wide.
struct Reg {
    std::mutex m;
    std::set<Display*> displays;
    std::atomic<int> errors{0};  // errors swallowed so far
};

Reg& reg();  // [any]
// Guards open on this thread.
int& depth();  // [any]
// Handler that was installed when this thread's outermost guard began.
XErrorHandler& prevH();  // [any]

int onError(Display* d, XErrorEvent* e);  // [any]

// Installs onError for its lifetime; nested guards on a thread install once.
// The outermost destructor syncs every registered display first, so that the
// errors its calls caused arrive while onError is still in place.
struct Guard {
    Guard();   // [any]
    ~Guard();  // [any]
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
};

// Registry membership of a display the plug-in opened or is about to close.
void addDisplay(Display* d);     // [main]
void removeDisplay(Display* d);  // [main]

}  // namespace ohx
