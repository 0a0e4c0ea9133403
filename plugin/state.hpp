// "clap.state": the parameters and the input-reference peak as plain text,
// one "id=value" line each, then (when the tone came from a preset) the
// preset's name, key, edited mark and values in lines without "=".
#pragma once

#include "plugin/plugin.hpp"

extern const clap_plugin_state EXT_STATE;

bool st_save(const clap_plugin* plugin, const clap_ostream* stream);  // [main]
bool st_load(const clap_plugin* plugin, const clap_istream* stream);  // [main]

// The same on a Plugin and a text, for tests and tools without streams.
std::string stateText(const Plugin* p);             // [main]
void loadText(Plugin* p, const std::string& text);  // [main]
