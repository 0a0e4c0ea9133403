// "clap.latency".
#pragma once

#include "plugin/clap/version.hpp"

extern "C" {

struct clap_plugin;
struct clap_host;

// get reports the delay in samples.
struct clap_plugin_latency {
    uint32_t (*get)(const clap_plugin* plugin);
};

// Latency may change only during activate; an active plug-in asks for a restart first and calls
// changed from there.
struct clap_host_latency {
    void (*changed)(const clap_host* host);
};

}  // extern "C"

inline constexpr char CLAP_EXT_LATENCY[] = "clap.latency";

static_assert(sizeof(clap_plugin_latency) == 8 && alignof(clap_plugin_latency) == 8);
static_assert(sizeof(clap_host_latency) == 8 && alignof(clap_host_latency) == 8);
