// The 22 parameters: their static table, the "clap.params" extension and the
// writing of host parameter events into Plugin::params.
#pragma once

#include "plugin/plugin.hpp"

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
extern const clap_plugin_params EXT_PARAMS;

// Limits v to the row's range; a value that does not compare ends at the maximum.
double clampParam(int id, double v);  // [any]
// Index of a stepped value: rounded half away from zero, limited to 0 .. count-1.
int stepIndex(double v, int count);  // [any]
// CLAP flag word of a row.
uint32_t paramFlags(int id);  // [any]

uint32_t par_count(const clap_plugin* plugin);                                                // [main]
bool par_info(const clap_plugin* plugin, uint32_t id, clap_param_info* info);                 // [main]
bool par_value(const clap_plugin* plugin, clap_id id, double* out);                           // [main]
bool par_v2t(const clap_plugin* plugin, clap_id id, double value, char* buf, uint32_t size);  // [main]
bool par_t2v(const clap_plugin* plugin, clap_id id, const char* text, double* out);           // [main]
void par_flush(const clap_plugin* plugin, const clap_input_events* in,
               const clap_output_events* out);              // [audio] while active, else [main]
void apply_events(Plugin* p, const clap_input_events* in);  // [audio] or [main], as flush
