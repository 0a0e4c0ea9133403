// An instance made in-process by the linked-in factory, for checks of the
// Plugin record that a dlopen host cannot see. Its host answers
// "clap.params" (counting flush requests) and "clap.timer-support" (keeping
// the registered timers) and counts main-thread callback requests; nothing
// else. The plug-in, editor and fuzz tests share it; it needs no test
// framework, so the libFuzzer targets can use it too.
#pragma once

#include <cstring>
#include <mutex>
#include <vector>

#include "entry/entry.hpp"
#include "gui/editor.hpp"
#include "plugin/plugin.hpp"

namespace inproc {

struct Host {
    clap_host host{};
    clap_host_params params{};
    clap_host_timer_support timers{};
    int callbacks = 0;          // request_callback calls
    int flushes = 0;            // request_flush calls
    std::vector<clap_id> live;  // registered timers
    int registrations = 0;
    clap_id next = 1;
    const clap_plugin* pl = nullptr;
    Plugin* p = nullptr;  // null when create or init failed

    Host() {
        host.clap_version = CLAP_VERSION;
        host.host_data = this;
        host.name = "in-process test host";
        host.vendor = host.url = "";
        host.version = "1";
        host.get_extension = [](const clap_host* h, const char* id) -> const void* {
            Host* self = of(h);
            if (!std::strcmp(id, CLAP_EXT_PARAMS)) return &self->params;
            if (!std::strcmp(id, CLAP_EXT_TIMER_SUPPORT)) return &self->timers;
            return nullptr;
        };
        host.request_restart = host.request_process = [](const clap_host*) {};
        host.request_callback = [](const clap_host* h) { ++of(h)->callbacks; };
        params.rescan = [](const clap_host*, uint32_t) {};
        params.clear = [](const clap_host*, clap_id, uint32_t) {};
        params.request_flush = [](const clap_host* h) { ++of(h)->flushes; };
        timers.register_timer = [](const clap_host* h, uint32_t, clap_id* id) {
            Host* self = of(h);
            *id = self->next++;
            self->live.push_back(*id);
            ++self->registrations;
            return true;
        };
        timers.unregister_timer = [](const clap_host* h, clap_id id) {
            Host* self = of(h);
            for (size_t i = 0; i < self->live.size(); ++i)
                if (self->live[i] == id) {
                    self->live.erase(self->live.begin() + long(i));
                    return true;
                }
            return false;
        };
        pl = FACTORY.create_plugin(&FACTORY, &host, KRT_PLUGIN_ID_TEXT);
        if (pl && pl->init(pl)) p = self(pl);
    }
    ~Host() { destroy(); }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Deactivates when active, then destroys; the editor and its display go too.
    void destroy() {
        if (!pl) return;
        if (p && p->active.load()) pl->deactivate(pl);
        pl->destroy(pl);
        pl = nullptr;
        p = nullptr;
    }
    void set(int id, double v) { p->params[id].store(v); }
    // One editor timer tick, as the host's timer would run it.
    void tick() { on_timer(pl, 1); }
    // Drains the editor's queued events as the audio thread would.
    std::vector<Plugin::GuiEv> queued() {
        std::lock_guard<std::mutex> lock(p->guiQM);
        std::vector<Plugin::GuiEv> out;
        for (; !p->guiQ.empty(); p->guiQ.pop_front()) out.push_back(p->guiQ.front());
        return out;
    }

private:
    static Host* of(const clap_host* h) { return static_cast<Host*>(h->host_data); }
};

}  // namespace inproc
