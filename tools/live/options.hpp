// Command line of krt-live.
#pragma once

#include <string>

#include "tools/host/setup.hpp"

namespace live {

struct Options {
    khost::Setup setup;             // --plugin, --set, --state, --save-state, --preset
    std::string name = "krt-live";  // the JACK client's name
    bool stereo = false;
    bool connect = false;
    bool gui = true;
    bool fresh = false;  // start from the defaults instead of the last session
};

// Parses argv; on failure returns false with a one-line reason in error
// ("help" when the usage was asked for).
bool parse(int argc, char** argv, Options& o, std::string& error);

extern const char* const USAGE;

}  // namespace live
