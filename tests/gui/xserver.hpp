// One private X server per test program, started on first use and stopped at
// exit; DISPLAY points at it so that the editor's XOpenDisplay(nullptr) and
// every other connection of the test find it. Null when it did not start.
#pragma once

#include <cstdlib>

#include "tools/shot/xvfb.hpp"

namespace xserver {

inline const char* display() {
    static kshot::Xvfb server;
    static const bool up = [] {
        if (!server.start()) return false;
        setenv("DISPLAY", server.name().c_str(), 1);
        return true;
    }();
    return up ? server.name().c_str() : nullptr;
}

}  // namespace xserver
