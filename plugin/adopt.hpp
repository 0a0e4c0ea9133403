// Audio-thread side of the amplifier hand-off: taking records from the
// builder's slots, swapping them in behind fades, returning used ones through
// the retired list, and restarting the left amplifier from the prototype.
#pragma once

#include "plugin/plugin.hpp"

namespace krt {
struct Amp;
struct Setting;
}  // namespace krt

// Pushes r onto Plugin::retired; the main thread frees it in pl_main.
void retire(Plugin* p, AmpPair* r);  // [audio]
// The amp's playing core already has t's switches and settled knob values.
bool fits(const krt::Amp& amp, const krt::Setting& t);  // [any]
// Starts a fade of fadeSeconds in direction dir (+1 in, -1 out).
void startFade(Plugin* p, double fadeSeconds, int32_t dir);  // [audio]
// Takes a rebuilt record (refusing a stale key) and swaps a pending one in
// once its fade-out has ended or a restart is due.
void takeRebuilt(Plugin* p);  // [audio]
// Takes a re-settled prototype, or asks for one once the parameters have
// rested for half a second and the prototype does not fit them.
void takeResettled(Plugin* p, uint32_t frames);  // [audio]
// Restarts the left amplifier from the prototype when a reset is due.
void restartIfWanted(Plugin* p);  // [audio]
