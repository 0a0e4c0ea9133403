// Drives one plug-in instance through the project's host: the parameter and preset lists,
// activation, block processing with latency compensation, and the summary.
#pragma once

#include <string>

#include "audio_file.hpp"
#include "options.hpp"
#include "tools/host/host.hpp"
#include "tools/host/presets.hpp"

namespace render {

// Prints the parameters with range, default and current value text.
void listParams(khost::Instance& inst);
// Prints the presets a crawl found: name, factory or user, description.
void listPresets(const khost::Crawl& c);
// Renders in through the instance into out (input length plus the tail).
bool renderAudio(khost::Instance& inst, const Options& o, const Audio& in, Audio& out, std::string& error);

}  // namespace render
