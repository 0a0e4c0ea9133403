/*
 * Answers extension lookups and takes an instance apart. pl_ext compares the id with each
 * supported one and returns the address of a shared table, or null for an unknown id. pl_destroy
 * ends the threads first, then the timer and the editor, then releases the processing objects, and
 * frees the Plugin last.
 */
#include "entry/extensions.hpp"

#include <cstring>

#include "gui/editor.hpp"
#include "krt/amp.hpp"
#include "plugin/instance.hpp"
#include "plugin/params.hpp"
#include "plugin/presetload.hpp"
#include "plugin/state.hpp"
#include "plugin/threads.hpp"

const void* pl_ext(const clap_plugin*, const char* id) {  // [any]
    if (!id) return nullptr;
    if (!std::strcmp(id, CLAP_EXT_GUI)) return &EXT_GUI;
    if (!std::strcmp(id, CLAP_EXT_TIMER_SUPPORT)) return &EXT_TIMER;
    if (!std::strcmp(id, CLAP_EXT_LATENCY)) return &EXT_LATENCY;
    if (!std::strcmp(id, CLAP_EXT_PARAMS)) return &EXT_PARAMS;
    if (!std::strcmp(id, CLAP_EXT_AUDIO_PORTS)) return &EXT_PORTS;
    if (!std::strcmp(id, CLAP_EXT_CONFIGURABLE_AUDIO_PORTS) ||
        !std::strcmp(id, CLAP_EXT_CONFIGURABLE_AUDIO_PORTS_COMPAT))
        return &EXT_CAP;
    if (!std::strcmp(id, CLAP_EXT_STATE)) return &EXT_STATE;
    if (!std::strcmp(id, CLAP_EXT_PRESET_LOAD) || !std::strcmp(id, CLAP_EXT_PRESET_LOAD_COMPAT))
        return &EXT_PRESET_LOAD;
    return nullptr;
}

void pl_destroy(const clap_plugin* plugin) {  // [main]
    Plugin* p = self(plugin);
    KRT_ON_MAIN(p);
    p->joinWorker();
    // Raised before the join, which blocks until the plot thread ends.
    p->plotCancel.store(true);
    if (p->plotThread.joinable()) p->plotThread.join();
    // A timerId of -1 means none is registered. The timer has to go while the Plugin still exists,
    // or the host could fire it on freed memory.
    if (p->host && p->host->get_extension && p->timerId != -1) {
        auto* ts =
            static_cast<const clap_host_timer_support*>(p->host->get_extension(p->host, CLAP_EXT_TIMER_SUPPORT));
        if (ts && ts->unregister_timer) {
            ts->unregister_timer(p->host, clap_id(p->timerId));
            p->timerId = -1;
        }
    }
    g_close(p);  // the editor, then the instance's display connection
    dropAmps(p);
    p->newCore.reset();
    p->newCorePre.reset();
    p->plotCore.reset();
    p->plotCorePre.reset();
    delete p;
}
