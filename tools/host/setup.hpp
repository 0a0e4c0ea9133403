// What every command-line host takes to set up its instance: which .clap to
// load, parameters by name or id, and state files to read and write.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tools/host/host.hpp"

namespace khost {

struct Setup {
    std::string plugin;
    std::vector<std::pair<std::string, std::string>> sets;  // NAME or id, VALUE or value text
    std::string stateIn, stateOut;
    std::string preset;  // a preset's name, or a preset file
};

// Takes argv[i] when it is --set NAME=VALUE, --state FILE, --save-state FILE,
// --preset NAME|FILE or --plugin PATH, leaving i on its value. False when argv[i] is none of
// them, or (with error set) when its value is missing or malformed.
bool takeOption(int argc, char** argv, int& i, Setup& s, std::string& error);

// Applies --state, then --preset (through the plug-in's preset-load, after
// crawling its preset-discovery factory), then every --set to a created,
// inactive instance.
bool configure(Instance& inst, const Setup& s, std::string& error);

// Loads the preset called name (or the preset file at name) as a host's
// preset browser does; an unknown name's error lists the close ones.
bool loadPresetNamed(Instance& inst, const std::string& name, std::string& error);

// Asks for channels (1 or 2) on the main input and output port; a plug-in
// that refuses keeps its own layout and simply gets the channel twice.
bool configureChannels(Instance& inst, uint32_t channels);

// The instance's state written to path; an error names the path.
bool saveStateTo(Instance& inst, const std::string& path, std::string& error);

}  // namespace khost
