// Debug builds check each host entry point's thread tag against the host's
// own answer ("clap.thread-check"); release builds compile the checks away.
#pragma once

#include <cassert>

#include "plugin/plugin.hpp"

// Looks the host's thread check up once; hosts answer extensions from init on.
void findThreadCheck(Plugin* p);  // [main]

// True when the host confirms the role or cannot tell.
bool onMain(const Plugin* p);   // [any]
bool onAudio(const Plugin* p);  // [any]

#define KRT_ON_MAIN(p) assert(onMain(p))
#define KRT_ON_AUDIO(p) assert(onAudio(p))
// params.flush runs on the audio thread while active, else on the main thread.
#define KRT_ON_FLUSH(p) assert((p)->active.load() ? onAudio(p) : onMain(p))
