// The 22 parameters as a plain table: names, ranges, defaults and value
// names, with the rules for limiting and stepping a value. No CLAP types, so
// that the model's mapping, the editor and the tools can read it without the
// host-facing layer.
#pragma once

#include <cstdint>

#include "plugin/paramid.hpp"

// One parameter; its id is its row index in PD. A row with value names is
// stepped: its values are the integers 0 .. count-1.
struct ParamDef {
    const char* name;
    double min, max, def;
    const char* const* names;  // null for continuous parameters
    int32_t count;
};

extern const char* const N_FREQ[5];
extern const char* const N_ONOFF[2];
extern const char* const N_JACK[2];
extern const char* const N_TAPO[2];
extern const char* const N_OS[4];
extern const char* const N_TAP[3];
extern const char* const N_PSU[3];
extern const char* const N_BAL[2];
extern const char* const N_PRE[2];
namespace ohin {
extern const char* const N_REF[2];
}

extern const ParamDef PD[NPARAM];

// Limits v to the row's range; a value that does not compare ends at the maximum.
double clampParam(int id, double v);  // [any]
// Index of a stepped value: rounded half away from zero, limited to 0 .. count-1.
int stepIndex(double v, int count);  // [any]
