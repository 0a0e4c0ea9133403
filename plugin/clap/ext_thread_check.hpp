// "clap.thread-check" and "clap.log" (host side only).
#pragma once

#include "plugin/clap/version.hpp"

extern "C" {

struct clap_host;

// Lets a plug-in check which thread it is on. Audio thread is a role and not one fixed thread: the
// host may change it between calls but uses one at a time for an instance.
struct clap_host_thread_check {
    bool (*is_main_thread)(const clap_host* host);
    bool (*is_audio_thread)(const clap_host* host);
};

typedef int32_t clap_log_severity;

// May be called from any thread.
struct clap_host_log {
    void (*log)(const clap_host* host, clap_log_severity severity, const char* msg);
};

}  // extern "C"

inline constexpr char CLAP_EXT_THREAD_CHECK[] = "clap.thread-check";
inline constexpr char CLAP_EXT_LOG[] = "clap.log";

// Severity rises up to FATAL; the last two instead say which side broke the API's rules.
inline constexpr clap_log_severity CLAP_LOG_DEBUG = 0;
inline constexpr clap_log_severity CLAP_LOG_INFO = 1;
inline constexpr clap_log_severity CLAP_LOG_WARNING = 2;
inline constexpr clap_log_severity CLAP_LOG_ERROR = 3;
inline constexpr clap_log_severity CLAP_LOG_FATAL = 4;
inline constexpr clap_log_severity CLAP_LOG_HOST_MISBEHAVING = 5;
inline constexpr clap_log_severity CLAP_LOG_PLUGIN_MISBEHAVING = 6;

static_assert(sizeof(clap_host_thread_check) == 16 && alignof(clap_host_thread_check) == 8);
static_assert(offsetof(clap_host_thread_check, is_audio_thread) == 8);
static_assert(sizeof(clap_host_log) == 8 && alignof(clap_host_log) == 8);
