// The "clap.params" extension over the parameter table, and the writing of
// host parameter events into Plugin::params.
#pragma once

#include "plugin/paramtable.hpp"
#include "plugin/plugin.hpp"

extern const clap_plugin_params EXT_PARAMS;

// CLAP flag word of a row.
uint32_t paramFlags(int id);  // [any]

uint32_t par_count(const clap_plugin* plugin);                                                // [main]
bool par_info(const clap_plugin* plugin, uint32_t id, clap_param_info* info);                 // [main]
bool par_value(const clap_plugin* plugin, clap_id id, double* out);                           // [main]
bool par_v2t(const clap_plugin* plugin, clap_id id, double value, char* buf, uint32_t size);  // [main]
bool par_t2v(const clap_plugin* plugin, clap_id id, const char* text, double* out);           // [main]
void par_flush(const clap_plugin* plugin, const clap_input_events* in,
               const clap_output_events* out);              // [audio] while active, else [main]
void apply_events(Plugin* p, const clap_input_events* in);  // [audio] or [main], as flush
