#include "plugin/reload.hpp"

#include "plugin/handoff.hpp"

void readParams(const Plugin* p, double out[NPARAM]) {  // [any]
    for (int i = 0; i < NPARAM; ++i) out[i] = p->params[i].load();
}

void afterLoad(Plugin* p, const double before[NPARAM]) {  // [main]
    p->dirty.exchange(true);
    askRebuildIfKeyChanged(p);
    bool changed = false;
    for (int i = 0; i < NPARAM; ++i) changed |= p->params[i].load() != before[i];
    // A host shows the values it last read; without a rescan it keeps showing
    // the old ones. Nothing changed, nothing to announce.
    if (!changed || !p->host || !p->host->get_extension) return;
    auto* hp = static_cast<const clap_host_params*>(p->host->get_extension(p->host, CLAP_EXT_PARAMS));
    if (hp && hp->rescan) hp->rescan(p->host, CLAP_PARAM_RESCAN_VALUES);
}
