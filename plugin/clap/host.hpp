// The host structure a plug-in receives at creation.
#pragma once

#include "plugin/clap/version.hpp"

extern "C" {

// Owned by the host and valid for the instance's lifetime. host_data belongs to the host, so the
// plug-in leaves it alone.
struct clap_host {
    clap_version_t clap_version;
    void* host_data;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    // Returns null for an unsupported extension, and may not be called before the plug-in's init.
    const void* (*get_extension)(const clap_host* host, const char* extension_id);
    void (*request_restart)(const clap_host* host);
    void (*request_process)(const clap_host* host);
    // Leads to a later clap_plugin::on_main_thread call; like the two requests above, it may come
    // from any thread.
    void (*request_callback)(const clap_host* host);
};

}  // extern "C"

// The version is padded from 12 to 16 bytes, then nine pointers end at 88.
static_assert(sizeof(clap_host) == 88 && alignof(clap_host) == 8);
static_assert(offsetof(clap_host, host_data) == 16);
static_assert(offsetof(clap_host, name) == 24);
static_assert(offsetof(clap_host, vendor) == 32);
static_assert(offsetof(clap_host, url) == 40);
static_assert(offsetof(clap_host, version) == 48);
static_assert(offsetof(clap_host, get_extension) == 56);
static_assert(offsetof(clap_host, request_restart) == 64);
static_assert(offsetof(clap_host, request_process) == 72);
static_assert(offsetof(clap_host, request_callback) == 80);
