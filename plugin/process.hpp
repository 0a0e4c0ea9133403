// The host's process call.
#pragma once

#include "plugin/plugin.hpp"

clap_process_status pl_process(const clap_plugin* plugin, const clap_process* process);  // [audio]
// Writes zeros over every channel of every output port for the block.
void zeroOut(const clap_process* process);  // [audio]
