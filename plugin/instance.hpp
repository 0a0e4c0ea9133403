// Instance lifecycle, audio ports, configurable audio ports and latency. The
// extension lookup and destruction reach the editor too: entry/extensions.hpp.
#pragma once

#include "plugin/plugin.hpp"

extern const clap_plugin_audio_ports EXT_PORTS;
extern const clap_plugin_configurable_audio_ports EXT_CAP;
extern const clap_plugin_latency EXT_LATENCY;

bool pl_init(const clap_plugin* plugin);  // [main]
bool pl_activate(const clap_plugin* plugin, double sample_rate, uint32_t min_frames,
                 uint32_t max_frames);          // [main]
void pl_deactivate(const clap_plugin* plugin);  // [main]
bool pl_start(const clap_plugin* plugin);       // [audio]
void pl_stop(const clap_plugin* plugin);        // [audio]
void pl_reset(const clap_plugin* plugin);       // [audio]
// Frees the amplifiers; the caller has stopped the builder.
void dropAmps(Plugin* p);  // [main]

uint32_t ap_count(const clap_plugin* plugin, bool is_input);  // [main]
bool ap_get(const clap_plugin* plugin, uint32_t index, bool is_input,
            clap_audio_port_info* info);  // [main]
bool cap_can(const clap_plugin* plugin, const clap_audio_port_configuration_request* requests,
             uint32_t count);  // [main]
bool cap_apply(const clap_plugin* plugin, const clap_audio_port_configuration_request* requests,
               uint32_t count);                 // [main]
uint32_t g_latency(const clap_plugin* plugin);  // [main]
