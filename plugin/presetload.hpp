// "clap.preset-load": a host loads one of the presets its index found (a
// factory preset by load key, or a player's file by path) into an instance.
#pragma once

#include "plugin/plugin.hpp"

extern const clap_plugin_preset_load EXT_PRESET_LOAD;

bool pre_load(const clap_plugin* plugin, uint32_t location_kind, const char* location,
              const char* load_key);  // [main]
