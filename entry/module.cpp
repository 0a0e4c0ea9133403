// The .clap module's own translation unit. The entry object lives in the
// krtplugin archive; naming it here makes the linker take it (and through it
// the rest of the shell) into the module.
#include "plugin/clap/entry.hpp"

extern "C" const clap_plugin_entry clap_entry;

[[gnu::used]] static const void* const keepEntry = &clap_entry;
