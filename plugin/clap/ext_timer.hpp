// "clap.timer-support".
#pragma once

#include "plugin/clap/version.hpp"

extern "C" {

struct clap_plugin;
struct clap_host;

// Runs on the main thread; timer_id tells apart several timers of one instance.
struct clap_plugin_timer_support {
    void (*on_timer)(const clap_plugin* plugin, clap_id timer_id);
};

// register_timer writes the new id through timer_id, and it is usable only if the call returned
// true. The host may lengthen a very short period_ms.
struct clap_host_timer_support {
    bool (*register_timer)(const clap_host* host, uint32_t period_ms, clap_id* timer_id);
    bool (*unregister_timer)(const clap_host* host, clap_id timer_id);
};

}  // extern "C"

inline constexpr char CLAP_EXT_TIMER_SUPPORT[] = "clap.timer-support";

static_assert(sizeof(clap_plugin_timer_support) == 8 && alignof(clap_plugin_timer_support) == 8);
static_assert(sizeof(clap_host_timer_support) == 16 && alignof(clap_host_timer_support) == 8);
static_assert(offsetof(clap_host_timer_support, unregister_timer) == 8);
