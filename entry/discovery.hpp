// The preset-discovery factory: one provider that indexes the factory
// presets (inside the plug-in) and the player's preset folder, without an
// instance, on whatever thread the host indexes from, and without a window.
#pragma once

#include "plugin/plugin.hpp"

extern const clap_preset_discovery_factory DISCOVERY;
extern const clap_preset_discovery_provider_descriptor PROVIDER_DESC;

uint32_t pd_count(const clap_preset_discovery_factory* factory);  // [any]
const clap_preset_discovery_provider_descriptor* pd_desc(const clap_preset_discovery_factory* factory,
                                                         uint32_t index);  // [any]
const clap_preset_discovery_provider* pd_create(const clap_preset_discovery_factory* factory,
                                                const clap_preset_discovery_indexer* indexer,
                                                const char* provider_id);  // [any]
