// The plug-in's editor in a top-level X window of its own: opened at the size
// the plug-in asks for, kept at sizes it accepts when the user resizes, and
// closed through the window manager, which ends the program. Main thread
// only; the editor itself is driven by the plug-in's timer (Instance::pump).
#pragma once

#include <X11/Xlib.h>

#include <string>

#include "tools/host/host.hpp"

namespace live {

class EditorWindow {
public:
    EditorWindow() = default;
    ~EditorWindow() { close(); }
    EditorWindow(const EditorWindow&) = delete;
    EditorWindow& operator=(const EditorWindow&) = delete;

    bool open(khost::Instance& inst, const std::string& title, std::string& error);
    // Handles the window's pending events; false once the user has closed it.
    bool handleEvents();
    // The connection's file descriptor, to wait on; -1 when not open.
    int fd() const { return d_ ? ConnectionNumber(d_) : -1; }
    // Destroys the editor, then the window.
    void close();

private:
    void resized(uint32_t width, uint32_t height);

    khost::Instance* inst_ = nullptr;
    const clap_plugin_gui* gui_ = nullptr;
    bool created_ = false;
    Display* d_ = nullptr;
    Window w_ = 0;
    Atom wmDelete_ = 0;
    uint32_t width_ = 0, height_ = 0;
};

}  // namespace live
