// Main-thread side of the amplifier hand-off: the host callback that frees
// retired records and starts builders, and the request for that callback.
#pragma once

#include "plugin/plugin.hpp"

// Asks the host for one on_main_thread call; at most one is outstanding.
void ask_main(Plugin* p);  // [any]
// Asks for that call when the parameters want another configuration than the
// active amplifiers were built for: the one place that decides a rebuild is due.
void askRebuildIfKeyChanged(Plugin* p);   // [any]
void pl_main(const clap_plugin* plugin);  // [main]
