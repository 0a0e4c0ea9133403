// A private X server for tools and tests that run without a desktop.
#pragma once

#include <sys/types.h>

#include <string>

namespace kshot {

// Starts Xvfb on a display number it picks itself (no clash with other
// servers or parallel tests) and stops it again on destruction.
class Xvfb {
public:
    Xvfb() = default;
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    // Starts the server and waits until it accepts connections; then the
    // name (":97") is what XOpenDisplay takes. False if it did not come up.
    bool start(int screenW = 1920, int screenH = 1080);
    void stop();
    const std::string& name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

}  // namespace kshot
