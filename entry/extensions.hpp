// The two instance callbacks that reach the editor as well as the shell: the
// extension lookup and destruction. They sit above both, so that the shell
// never refers to the editor and the editor only to the shell.
#pragma once

#include "plugin/plugin.hpp"

const void* pl_ext(const clap_plugin* plugin, const char* id);  // [any]
void pl_destroy(const clap_plugin* plugin);                     // [main]
