// The editor's parameter events on their way to the host.
#pragma once

#include "plugin/plugin.hpp"

// Drains guiQ into out (discarding the events when out is null).
void emit_gui(Plugin* p, const clap_output_events* out);  // [audio] or [main], as flush
