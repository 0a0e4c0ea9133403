/*
 * Gives the host its way into the library. It finds clap_entry by name, asks entry_factory for a
 * factory by id, and gets either the plug-in factory or the preset discovery one. The plug-in
 * factory offers the single descriptor DESC, and create builds an instance only for that
 * descriptor's id, with default parameters and a filled callback table.
 */
#include "entry/entry.hpp"

#include <cstring>

#include "entry/discovery.hpp"
#include "entry/extensions.hpp"
#include "plugin/handoff.hpp"
#include "plugin/instance.hpp"
#include "plugin/paramtable.hpp"
#include "plugin/process.hpp"

#ifndef KRT_PLUGIN_ID
#error "KRT_PLUGIN_ID must be set by the build"
#endif

// The null ends the list for the host, which gets no count.
const char* const FEATURES[4] = {"audio-effect", "distortion", "stereo", nullptr};

const clap_plugin_descriptor DESC = {
    CLAP_VERSION,
    KRT_PLUGIN_ID,
    "Valvora KRT-CL Bass Amp",
    "Ohmhaus",
    "",
    "",
    "",
    "1.16",
    "Tube bass amp after the KRT-CL service manual: 12AX7 preamp with ultra lo/hi and "
    "five-position midrange, 12AX7/12AU7 driver, six 6550 with output transformer and "
    "feedback, 300 W; no speaker",
    FEATURES,
};

const clap_plugin_factory FACTORY = {fac_count, fac_desc, create};

bool entry_init(const char*) { return true; }  // [any]

void entry_deinit() {}  // [any]

const void* entry_factory(const char* factory_id) {  // [any]
    if (!factory_id) return nullptr;
    if (std::strcmp(factory_id, CLAP_PLUGIN_FACTORY_ID) == 0) return &FACTORY;
    // Both ids lead to the same table, so a host that knows only the compatibility id finds it
    // too.
    if (std::strcmp(factory_id, CLAP_PRESET_DISCOVERY_FACTORY_ID) == 0 ||
        std::strcmp(factory_id, CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT) == 0)
        return &DISCOVERY;
    return nullptr;
}

uint32_t fac_count(const clap_plugin_factory*) { return 1; }  // [any]

const clap_plugin_descriptor* fac_desc(const clap_plugin_factory*, uint32_t index) {  // [any]
    return index == 0 ? &DESC : nullptr;
}

const clap_plugin* create(const clap_plugin_factory*, const clap_host* host,
                          const char* plugin_id) {  // [main]
    if (!plugin_id || std::strcmp(plugin_id, DESC.id) != 0) return nullptr;
    // Every later callback may reach the host; without one there is nobody to answer.
    if (!host) return nullptr;
    // Out of memory is a refused creation; nothing may unwind into the host.
    Plugin* p = nullptr;
    try {
        p = new Plugin();
    } catch (...) {
        return nullptr;
    }
    p->host = host;
    // Defaults are stored before the host gets the pointer, so no callback can meet an unset
    // parameter.
    for (int i = 0; i < NPARAM; ++i) p->params[i].store(PD[i].def);
    // The table is part of the Plugin, so both share one lifetime, ended by pl_destroy;
    // plugin_data leads from the table back to the instance.
    clap_plugin& c = p->plugin;
    c.desc = &DESC;
    c.plugin_data = p;
    c.init = pl_init;
    c.destroy = pl_destroy;
    c.activate = pl_activate;
    c.deactivate = pl_deactivate;
    c.start_processing = pl_start;
    c.stop_processing = pl_stop;
    c.reset = pl_reset;
    c.process = pl_process;
    c.get_extension = pl_ext;
    c.on_main_thread = pl_main;
    return &c;
}

// C linkage keeps the name unmangled and default visibility keeps it exported; the host's symbol
// lookup needs both.
extern "C" __attribute__((visibility("default"))) const clap_plugin_entry clap_entry = {
    CLAP_VERSION,
    entry_init,
    entry_deinit,
    entry_factory,
};
