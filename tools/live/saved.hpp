// The settings of the last session, kept in the user's configuration
// directory: $XDG_CONFIG_HOME/krt-live/state, else ~/.config/krt-live/state.
#pragma once

#include <string>

#include "tools/host/host.hpp"

namespace live {

// Empty when neither XDG_CONFIG_HOME nor HOME is set.
std::string savedStatePath();
// Loads the saved state, if there is one. False (with error set) only when
// a file is there but cannot be read or the plug-in refuses it.
bool restoreSaved(khost::Instance& inst, const std::string& path, std::string& error);
// Writes the state, creating the directory first.
bool keepSaved(khost::Instance& inst, const std::string& path, std::string& error);

}  // namespace live
