/*
 * Serves the host's parameter queries and takes its changes, with PD as the table behind names,
 * ranges and texts, and Plugin::params as the store of current values. Numbers are written and
 * read in the "C" locale. A flush applies the host's events, sends the editor's queued ones back,
 * then asks for a rebuild if the new values call for other amplifiers.
 */
#include "plugin/params.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plugin/clocale.hpp"
#include "plugin/guiq.hpp"
#include "plugin/handoff.hpp"
#include "plugin/threads.hpp"

// Filled by position, so the order must follow the members of clap_plugin_params.
const clap_plugin_params EXT_PARAMS = {par_count, par_info, par_value, par_v2t, par_t2v, par_flush};

uint32_t paramFlags(int id) {  // [any]
    // These two stay hidden and, unlike the rest, lack the automatable flag.
    if (id == P_STANDBY || id == P_POWER) return CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_HIDDEN | CLAP_PARAM_IS_ENUM;
    if (PD[id].names) return CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_ENUM;
    return CLAP_PARAM_IS_AUTOMATABLE;
}

uint32_t par_count(const clap_plugin*) { return NPARAM; }  // [main]

bool par_info(const clap_plugin* plugin, uint32_t id, clap_param_info* info) {  // [main]
    KRT_ON_MAIN(self(plugin));
    if (id >= uint32_t(NPARAM) || !info) return false;
    std::memset(info, 0, sizeof *info);
    const ParamDef& d = PD[id];
    info->id = id;
    info->flags = paramFlags(int(id));
    info->cookie = nullptr;
    std::snprintf(info->name, sizeof info->name, "%s", d.name);
    std::snprintf(info->module, sizeof info->module, "%s", "Valvora KRT-CL");
    info->min_value = d.min;
    info->max_value = d.max;
    info->default_value = d.def;
    return true;
}

bool par_value(const clap_plugin* plugin, clap_id id, double* out) {  // [main]
    KRT_ON_MAIN(self(plugin));
    if (id >= uint32_t(NPARAM) || !out) return false;
    *out = self(plugin)->params[id].load();
    return true;
}

bool par_v2t(const clap_plugin* plugin, clap_id id, double value, char* buf, uint32_t size) {  // [main]
    KRT_ON_MAIN(self(plugin));
    if (id >= uint32_t(NPARAM) || !buf || size == 0) return false;
    CLocale c;
    const ParamDef& d = PD[id];
    if (d.names) {
        std::snprintf(buf, size, "%s", d.names[stepIndex(value, d.count)]);
    } else if (id == P_OUT_LEVEL) {
        std::snprintf(buf, size, "%+.1f dB", value);
    } else if (id == P_IN_LEVEL) {
        // The dBu is that of the whole millivolts shown, not of the value behind them, so that
        // the text read back shows itself again.
        double mv = std::nearbyint(value);
        // Peak millivolts to RMS volts against the 0 dBu reference of 0.7745966692 V.
        double u = mv > 1e-6 ? mv / 1000 / 1.4142135623730951 / 0.7745966692 : 9.128709292241653e-10;
        // The floor under u keeps log10 away from zero: a value of 0 prints "0 mV (-180.8 dBu)",
        // and 1000 prints "1000 mV (-0.8 dBu)".
        std::snprintf(buf, size, "%.0f mV (%+.1f dBu)", mv, 20 * std::log10(u));
    } else {
        std::snprintf(buf, size, "%.1f", value);
    }
    return true;
}

bool par_t2v(const clap_plugin* plugin, clap_id id, const char* text, double* out) {  // [main]
    KRT_ON_MAIN(self(plugin));
    if (id >= uint32_t(NPARAM) || !text || !out) return false;
    const ParamDef& d = PD[id];
    // Needs count to be 0 where names is null. A prefix match suffices and the first one wins, so
    // no name may begin with an earlier name of its table.
    for (int i = 0; i < d.count; ++i) {
        if (std::strncmp(text, d.names[i], std::strlen(d.names[i])) == 0) {
            *out = i;
            return true;
        }
    }
    CLocale c;
    *out = std::strtod(text, nullptr);
    return true;
}

void apply_events(Plugin* p, const clap_input_events* in) {  // [audio] or [main], as flush
    if (!in || !in->size || !in->get) return;
    uint32_t n = in->size(in);
    for (uint32_t i = 0; i < n; ++i) {
        const clap_event_header* h = in->get(in, i);
        if (!h || h->space_id != CLAP_CORE_EVENT_SPACE_ID || h->type != CLAP_EVENT_PARAM_VALUE) continue;
        // A short event would make us read past the host's record.
        if (h->size < sizeof(clap_event_param_value)) continue;
        auto* ev = reinterpret_cast<const clap_event_param_value*>(h);
        if (ev->param_id >= uint32_t(NPARAM)) continue;
        // Event times are not used: with several changes to one parameter, the last in the list
        // stands.
        p->params[ev->param_id].exchange(clampParam(int(ev->param_id), ev->value));
        // Set after the value is stored, so a reader that sees dirty set also finds the new value.
        p->dirty.exchange(true);
    }
}

void par_flush(const clap_plugin* plugin, const clap_input_events* in,
               const clap_output_events* out) {  // [audio] while active, else [main]
    Plugin* p = self(plugin);
    KRT_ON_FLUSH(p);
    apply_events(p, in);
    emit_gui(p, out);
    // Comes after apply_events because it compares the configuration the stored values want with
    // the current one.
    askRebuildIfKeyChanged(p);
}
