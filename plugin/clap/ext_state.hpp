// "clap.state" and the byte streams it uses.
#pragma once

#include "plugin/clap/version.hpp"

extern "C" {

struct clap_plugin;
struct clap_host;

// read: bytes read, 0 at the end, -1 on error; write: bytes written, -1 on
// error. Either may move fewer bytes than asked.
struct clap_istream {
    void* ctx;
    int64_t (*read)(const clap_istream* stream, void* buffer, uint64_t size);
};

struct clap_ostream {
    void* ctx;
    int64_t (*write)(const clap_ostream* stream, const void* buffer, uint64_t size);
};

struct clap_plugin_state {
    bool (*save)(const clap_plugin* plugin, const clap_ostream* stream);
    bool (*load)(const clap_plugin* plugin, const clap_istream* stream);
};

struct clap_host_state {
    void (*mark_dirty)(const clap_host* host);
};

}  // extern "C"

inline constexpr char CLAP_EXT_STATE[] = "clap.state";

static_assert(sizeof(clap_istream) == 16 && alignof(clap_istream) == 8);
static_assert(offsetof(clap_istream, read) == 8);
static_assert(sizeof(clap_ostream) == 16 && alignof(clap_ostream) == 8);
static_assert(offsetof(clap_ostream, write) == 8);
static_assert(sizeof(clap_plugin_state) == 16 && alignof(clap_plugin_state) == 8);
static_assert(offsetof(clap_plugin_state, load) == 8);
static_assert(sizeof(clap_host_state) == 8 && alignof(clap_host_state) == 8);
