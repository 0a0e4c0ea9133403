// What happens to a block around the amplifier: the automatic input
// reference before it, output level, fades and meters after it.
#pragma once

#include <cstdint>

#include "plugin/plugin.hpp"

// Scales the input so that the loudest peak heard so far enters at 1.0.
void normaliseInput(Plugin* p, float* L, float* R, uint32_t n, bool stereo);  // [audio]
// Output level with its glide, and the fade in progress; mark is the sample
// where a switch fade-in starts, or -1.
void shapeOutput(Plugin* p, float* L, float* R, uint32_t n, bool stereo, int64_t mark);  // [audio]
// Publishes the meters every 100 ms from the amplifiers that ran.
void updateMeters(Plugin* p, uint32_t n, bool runRight);  // [audio]
