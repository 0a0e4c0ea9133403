// A private JACK server with the dummy driver for one test: a name of its
// own so that parallel tests never meet, answering before start() returns,
// and stopped at the end.
#pragma once

#include <cstdint>
#include <string>

#include "child.hpp"

namespace livetest {

class Server {
public:
    // Starts jackd and waits until a client can connect. portMax, when not
    // 0, limits the ports the server takes (the dummy driver's own four
    // count too).
    bool start(const std::string& logPath, uint32_t rate = 48000, uint32_t frames = 256, uint32_t portMax = 0);
    // SIGTERM, then SIGKILL if it lingers.
    void stop();
    bool running() { return jackd_.running(); }
    const std::string& name() const { return name_; }
    // The environment that points a child program at this server.
    std::pair<std::string, std::string> env() const { return {"JACK_DEFAULT_SERVER", name_}; }

private:
    Child jackd_;
    std::string name_;
};

}  // namespace livetest
