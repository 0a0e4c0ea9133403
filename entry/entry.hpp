// The library's outermost layer: the exported entry, the factory and the one
// descriptor it offers.
#pragma once

#include "plugin/plugin.hpp"

extern const char* const FEATURES[4];
extern const clap_plugin_descriptor DESC;
extern const clap_plugin_factory FACTORY;

bool entry_init(const char* plugin_path);                                                    // [any]
void entry_deinit();                                                                         // [any]
const void* entry_factory(const char* factory_id);                                           // [any]
uint32_t fac_count(const clap_plugin_factory* factory);                                      // [any]
const clap_plugin_descriptor* fac_desc(const clap_plugin_factory* factory, uint32_t index);  // [any]
const clap_plugin* create(const clap_plugin_factory* factory, const clap_host* host,
                          const char* plugin_id);  // [main]
