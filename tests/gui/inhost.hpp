// A plug-in instance created in-process through the factory, with a minimal
// host that answers params (counting flush requests) and timer-support. For
// tests that need the Plugin record's fields, which a dlopen host cannot see.
#pragma once

#include <cstring>
#include <vector>

#include "gui/editor.hpp"
#include "plugin/entry.hpp"
#include "plugin/plugin.hpp"

namespace inhost {

struct Host {
    clap_host host{};
    clap_host_params params{};
    clap_host_timer_support timers{};
    int flushes = 0;
    std::vector<clap_id> live;  // registered timers
    int registrations = 0;
    clap_id next = 1;
    const clap_plugin* plugin = nullptr;
    Plugin* p = nullptr;

    Host() {
        host.clap_version = CLAP_VERSION;
        host.host_data = this;
        host.name = "in-process test host";
        host.vendor = host.url = host.version = "";
        host.get_extension = [](const clap_host* h, const char* id) -> const void* {
            Host* self = static_cast<Host*>(h->host_data);
            if (!std::strcmp(id, CLAP_EXT_PARAMS)) return &self->params;
            if (!std::strcmp(id, CLAP_EXT_TIMER_SUPPORT)) return &self->timers;
            return nullptr;
        };
        host.request_restart = host.request_process = host.request_callback = [](const clap_host*) {};
        params.rescan = [](const clap_host*, uint32_t) {};
        params.clear = [](const clap_host*, clap_id, uint32_t) {};
        params.request_flush = [](const clap_host* h) { ++static_cast<Host*>(h->host_data)->flushes; };
        timers.register_timer = [](const clap_host* h, uint32_t, clap_id* id) {
            Host* self = static_cast<Host*>(h->host_data);
            *id = self->next++;
            self->live.push_back(*id);
            ++self->registrations;
            return true;
        };
        timers.unregister_timer = [](const clap_host* h, clap_id id) {
            Host* self = static_cast<Host*>(h->host_data);
            for (size_t i = 0; i < self->live.size(); ++i)
                if (self->live[i] == id) {
                    self->live.erase(self->live.begin() + long(i));
                    return true;
                }
            return false;
        };
        plugin = FACTORY.create_plugin(&FACTORY, &host, DESC.id);
        if (plugin && plugin->init(plugin)) p = self(plugin);
    }
    ~Host() { destroy(); }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    void destroy() {
        if (!plugin) return;
        if (p) g_close(p);  // the editor and display go with the instance
        plugin->destroy(plugin);
        plugin = nullptr;
        p = nullptr;
    }
    void tick() { on_timer(plugin, 1); }
    // Drains the editor's queued events as the audio thread would.
    std::vector<Plugin::GuiEv> queued() {
        std::lock_guard<std::mutex> lock(p->guiQM);
        std::vector<Plugin::GuiEv> out;
        for (; !p->guiQ.empty(); p->guiQ.pop_front()) out.push_back(p->guiQ.front());
        return out;
    }
};

}  // namespace inhost
