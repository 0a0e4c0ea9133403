// Command line of krt-render.
#pragma once

#include <string>

#include "tools/host/setup.hpp"

namespace render {

struct Options {
    std::string in, out;
    khost::Setup setup;  // --plugin, --set, --state, --save-state, --preset
    int block = 512;
    double tail = 1.0;  // seconds of silence rendered after the input
    bool floatOut = false;
    bool quiet = false;
    bool listParams = false;
    bool listPresets = false;
};

// Parses argv; on failure returns false with a one-line reason in error.
bool parse(int argc, char** argv, Options& o, std::string& error);

extern const char* const USAGE;

}  // namespace render
