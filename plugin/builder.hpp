// The builder thread's two jobs: a rebuild for a new configuration key and a
// re-settle that refreshes the prototype for the parameters as they now rest.
// Each makes a settled amplifier off the audio thread and publishes it in a
// single-slot mailbox the audio thread takes from.
#pragma once

#include <cstdint>

#include "plugin/plugin.hpp"

namespace krt {
struct Amp;
}

// Publishes {amp to play, its copy as prototype} in Plugin::rebuilt.
void rebuildBody(Plugin* p, double sampleRate, int32_t key);  // [builder]
// Publishes {null, new prototype} in Plugin::resettled.
void resettleBody(Plugin* p, double sampleRate, int32_t key);  // [builder]
// Runs the cores amp plays into their operating point and takes fresh
// snapshots and meter references from them.
void settleInUse(krt::Amp& amp, const std::atomic<bool>* cancel);  // [builder]
