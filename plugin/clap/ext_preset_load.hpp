// "clap.preset-load": the host loads a discovered preset into an instance,
// and the instance reports the outcome back.
#pragma once

#include "plugin/clap/version.hpp"

extern "C" {

struct clap_plugin;
struct clap_host;

struct clap_plugin_preset_load {
    bool (*from_location)(const clap_plugin* plugin, uint32_t location_kind, const char* location,
                          const char* load_key);
};

struct clap_host_preset_load {
    void (*on_error)(const clap_host* host, uint32_t location_kind, const char* location, const char* load_key,
                     int32_t os_error, const char* msg);
    void (*loaded)(const clap_host* host, uint32_t location_kind, const char* location, const char* load_key);
};

}  // extern "C"

inline constexpr char CLAP_EXT_PRESET_LOAD[] = "clap.preset-load/2";
// The draft name, still asked for by some hosts and validators.
inline constexpr char CLAP_EXT_PRESET_LOAD_COMPAT[] = "clap.preset-load.draft/2";

static_assert(sizeof(clap_plugin_preset_load) == 8 && alignof(clap_plugin_preset_load) == 8);
static_assert(sizeof(clap_host_preset_load) == 16 && alignof(clap_host_preset_load) == 8);
static_assert(offsetof(clap_host_preset_load, loaded) == 8);
