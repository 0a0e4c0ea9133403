// An instance made by the linked-in factory, for checks a host cannot see.
#pragma once

#include "plugin/entry.hpp"
#include "plugin/plugin.hpp"

namespace ptest {

// Holds both the CLAP handle and the Plugin behind it, so a test can call the interface and look
// at the internals. The constructor does not call init().
struct Direct {
    clap_host host{};
    const clap_plugin* pl = nullptr;
    Plugin* p = nullptr;
    int callbacks = 0;

    Direct() {
        host.clap_version = CLAP_VERSION;
        // The callback finds its counter through this address, so the object must not be copied.
        host.host_data = this;
        host.name = "direct";
        host.version = "1";
        host.request_callback = [](const clap_host* h) { ++static_cast<Direct*>(h->host_data)->callbacks; };
        pl = FACTORY.create_plugin(&FACTORY, &host, KRT_PLUGIN_ID_TEXT);
        p = self(pl);
    }
    ~Direct() {
        // CLAP allows destroy() only on a deactivated plug-in.
        if (p->active.load()) pl->deactivate(pl);
        pl->destroy(pl);
    }
    Direct(const Direct&) = delete;
    Direct& operator=(const Direct&) = delete;

    // Stores directly, with no event and no range check; id is the index into params.
    void set(int id, double v) { p->params[id].store(v); }
};

}  // namespace ptest
