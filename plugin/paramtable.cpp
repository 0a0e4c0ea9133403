/*
 * Defines the value names and the table of parameter rows, plus the two functions that bring a raw
 * number into a row's range. Stepped rows point at the name arrays above them, and a row's count
 * must equal the length of its array. clampParam works from a row's limits, stepIndex from a count
 * alone, and neither changes any state.
 */
#include "plugin/paramtable.hpp"

#include <algorithm>
#include <cmath>

const char* const N_FREQ[5] = {"220 Hz", "450 Hz", "800 Hz", "1.6 kHz", "3 kHz"};
const char* const N_ONOFF[2] = {"Off", "On"};
const char* const N_JACK[2] = {"0 dB (passive)", "-15 dB (active)"};
const char* const N_TAPO[2] = {"4 ohm (load 4 ohm)", "2 ohm (load 2 ohm)"};
const char* const N_OS[4] = {"1x", "2x", "4x", "8x"};
const char* const N_TAP[3] = {"Log 15 % (original)", "Log 10 %", "Linear"};
const char* const N_PSU[3] = {"Simple", "As schematic, 50 Hz mains", "As schematic, 60 Hz mains"};
const char* const N_BAL[2] = {"Off", "On (T1 estimated)"};
const char* const N_PRE[2] = {"Output tap (whole amp)",
                              "After preamp (V2A cathode follower, power amp not computed)"};
namespace ohin {
const char* const N_REF[2] = {"Peak of your playing (auto)", "0 dBFS (fixed, before this version)"};
}

// Rows in id order (ParamId).
const ParamDef PD[NPARAM] = {
    {"Gain", 0, 10, 5, nullptr, 0},
    {"Bass", 0, 10, 5, nullptr, 0},
    {"Midrange", 0, 10, 5, nullptr, 0},
    {"Frequency", 0, 4, 2, N_FREQ, 5},
    {"Treble", 0, 10, 5, nullptr, 0},
    {"Master", 0, 10, 5, nullptr, 0},
    {"Ultra Hi", 0, 1, 0, N_ONOFF, 2},
    {"Ultra Lo", 0, 1, 0, N_ONOFF, 2},
    {"Input", 0, 1, 0, N_JACK, 2},
    {"Output tap", 0, 1, 0, N_TAPO, 2},
    {"Standby", 0, 1, 0, N_ONOFF, 2},
    {"Power", 0, 1, 1, N_ONOFF, 2},
    {"Instrument level (mV peak)", 1, 5000, 100, nullptr, 0},
    {"Oversampling", 0, 3, 0, N_OS, 4},
    {"Output level (dB)", -36, 24, 0, nullptr, 0},
    {"Pot taper (A pots: gain, bass, treble)", 0, 2, 0, N_TAP, 3},
    {"Power supply", 0, 2, 0, N_PSU, 3},
    {"BAL OUT load (T1)", 0, 1, 0, N_BAL, 2},
    {"Power tube mismatch (%)", 0, 10, 8, nullptr, 0},
    {"Input reference", 0, 1, 0, ohin::N_REF, 2},
    {"Speaker (8x10 sealed, estimated)", 0, 1, 0, N_ONOFF, 2},
    {"Signal tap", 0, 1, 0, N_PRE, 2},
};

// Used as a table index unchecked, id must lie in 0 .. NPARAM-1. For Frequency (0 to 4), 7 gives 4
// and -1 gives 0.
double clampParam(int id, double v) {  // [any]
    // Written as comparisons on purpose: a NaN fails the first and ends at the maximum.
    const ParamDef& d = PD[id];
    double m = v < d.max ? v : d.max;
    return m > d.min ? m : d.min;
}

// The count must be at least 1, since std::clamp needs its lower bound not above its upper one.
// With count 5, 2.5 gives 3 and 9 gives 4; a NaN gives 0.
int stepIndex(double v, int count) {  // [any]
    // Limited before rounding so that huge or infinite values cannot overflow lround.
    if (v != v) return 0;
    v = std::clamp(v, 0.0, double(count - 1));
    return int(std::lround(v));
}
