// Parameter ids: the row of each parameter in PD (plugin/params.hpp). Hosts
// automate and saved states store these numbers, so an id never changes; a
// new parameter takes the next free number. Plain header (no CLAP types), so
// that the editor's drawing code can name parameters too.
#pragma once

#include <cstdint>

enum ParamId : int32_t {
    P_GAIN = 0,
    P_BASS = 1,
    P_MID = 2,
    P_FREQ = 3,
    P_TREBLE = 4,
    P_MASTER = 5,
    P_ULTRA_HI = 6,
    P_ULTRA_LO = 7,
    P_JACK = 8,     // "Input": passive or active jack
    P_OUT_TAP = 9,  // "Output tap": 4 or 2 ohm
    P_STANDBY = 10,
    P_POWER = 11,
    P_IN_LEVEL = 12,  // "Instrument level (mV peak)"
    P_OVERSAMPLING = 13,
    P_OUT_LEVEL = 14,  // "Output level (dB)"
    P_TAPER = 15,
    P_SUPPLY = 16,
    P_BAL_OUT = 17,
    P_MISMATCH = 18,
    P_INPUT_REF = 19,
    P_SPEAKER = 20,
    P_SIGNAL_TAP = 21,  // "Signal tap": whole amp or after the preamp
};

inline constexpr int NPARAM = 22;
static_assert(P_SIGNAL_TAP + 1 == NPARAM, "every parameter has a name");
