// "clap.params": plug-in and host sides.
#pragma once

#include "plugin/clap/events.hpp"

extern "C" {

struct clap_plugin;
struct clap_host;

// Filled in by the plug-in for one index. id must stay the same between versions, because
// automation and saved projects refer to it, while the index is only a position in the list.
// cookie is handed back in parameter events to save a lookup.
struct clap_param_info {
    clap_id id;
    uint32_t flags;
    void* cookie;
    char name[256];     // CLAP_NAME_SIZE
    char module[1024];  // CLAP_PATH_SIZE
    double min_value;
    double max_value;
    double default_value;
};

// get_info takes an index from 0 to count - 1; the calls after it take the parameter's id instead.
struct clap_plugin_params {
    uint32_t (*count)(const clap_plugin* plugin);
    bool (*get_info)(const clap_plugin* plugin, uint32_t param_index, clap_param_info* param_info);
    bool (*get_value)(const clap_plugin* plugin, clap_id param_id, double* out_value);
    // The text must fit out_buffer_capacity bytes, terminating zero included.
    bool (*value_to_text)(const clap_plugin* plugin, clap_id param_id, double value, char* out_buffer,
                          uint32_t out_buffer_capacity);
    bool (*text_to_value)(const clap_plugin* plugin, clap_id param_id, const char* param_value_text,
                          double* out_value);
    // Carries parameter events while process is not running and must never overlap it. It is
    // called on the audio thread when the plug-in is active and on the main thread otherwise.
    void (*flush)(const clap_plugin* plugin, const clap_input_events* in, const clap_output_events* out);
};

struct clap_host_params {
    void (*rescan)(const clap_host* host, uint32_t flags);
    void (*clear)(const clap_host* host, clap_id param_id, uint32_t flags);
    // Asks for a flush or a process call soon; not for use on the audio thread, where process
    // already exchanges events.
    void (*request_flush)(const clap_host* host);
};

}  // extern "C"

inline constexpr char CLAP_EXT_PARAMS[] = "clap.params";

// Bits for clap_param_info::flags. The PER_ variants refine the plain automatable and modulatable
// bits.
inline constexpr uint32_t CLAP_PARAM_IS_STEPPED = 1u << 0;
inline constexpr uint32_t CLAP_PARAM_IS_PERIODIC = 1u << 1;
inline constexpr uint32_t CLAP_PARAM_IS_HIDDEN = 1u << 2;
inline constexpr uint32_t CLAP_PARAM_IS_READONLY = 1u << 3;
inline constexpr uint32_t CLAP_PARAM_IS_BYPASS = 1u << 4;
inline constexpr uint32_t CLAP_PARAM_IS_AUTOMATABLE = 1u << 5;
inline constexpr uint32_t CLAP_PARAM_IS_AUTOMATABLE_PER_NOTE_ID = 1u << 6;
inline constexpr uint32_t CLAP_PARAM_IS_AUTOMATABLE_PER_KEY = 1u << 7;
inline constexpr uint32_t CLAP_PARAM_IS_AUTOMATABLE_PER_CHANNEL = 1u << 8;
inline constexpr uint32_t CLAP_PARAM_IS_AUTOMATABLE_PER_PORT = 1u << 9;
inline constexpr uint32_t CLAP_PARAM_IS_MODULATABLE = 1u << 10;
inline constexpr uint32_t CLAP_PARAM_IS_MODULATABLE_PER_NOTE_ID = 1u << 11;
inline constexpr uint32_t CLAP_PARAM_IS_MODULATABLE_PER_KEY = 1u << 12;
inline constexpr uint32_t CLAP_PARAM_IS_MODULATABLE_PER_CHANNEL = 1u << 13;
inline constexpr uint32_t CLAP_PARAM_IS_MODULATABLE_PER_PORT = 1u << 14;
inline constexpr uint32_t CLAP_PARAM_REQUIRES_PROCESS = 1u << 15;
// Must be set together with CLAP_PARAM_IS_STEPPED.
inline constexpr uint32_t CLAP_PARAM_IS_ENUM = 1u << 16;

// Bits for clap_host_params::rescan. RESCAN_ALL is for changes to the list itself and is allowed
// only while the plug-in is inactive.
inline constexpr uint32_t CLAP_PARAM_RESCAN_VALUES = 1;
inline constexpr uint32_t CLAP_PARAM_RESCAN_TEXT = 2;
inline constexpr uint32_t CLAP_PARAM_RESCAN_INFO = 4;
inline constexpr uint32_t CLAP_PARAM_RESCAN_ALL = 8;
// A separate set for clap_host_params::clear that reuses the same numbers: 2 means text in a
// rescan but automations here.
inline constexpr uint32_t CLAP_PARAM_CLEAR_ALL = 1;
inline constexpr uint32_t CLAP_PARAM_CLEAR_AUTOMATIONS = 2;
inline constexpr uint32_t CLAP_PARAM_CLEAR_MODULATIONS = 4;

static_assert(CLAP_PARAM_IS_ENUM == 0x10000);
// 1 + 4 + 0x10000 = 0x10005; with automatable (0x20) in place of hidden, the next line gives
// 0x10021.
static_assert((CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_HIDDEN | CLAP_PARAM_IS_ENUM) == 0x10005);
static_assert((CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_ENUM) == 0x10021);
static_assert(CLAP_PARAM_IS_AUTOMATABLE == 0x20);
// The arrays in clap_param_info are sized with literals, so this ties them to the shared
// constants.
static_assert(CLAP_NAME_SIZE == 256 && CLAP_PATH_SIZE == 1024);

// 16 bytes precede name, 16 + 256 = 272 starts module, 272 + 1024 = 1296 starts the doubles, and
// three of those end at 1320.
static_assert(sizeof(clap_param_info) == 1320 && alignof(clap_param_info) == 8);
static_assert(offsetof(clap_param_info, flags) == 4);
static_assert(offsetof(clap_param_info, cookie) == 8);
static_assert(offsetof(clap_param_info, name) == 16);
static_assert(offsetof(clap_param_info, module) == 272);
static_assert(offsetof(clap_param_info, min_value) == 1296);
static_assert(offsetof(clap_param_info, max_value) == 1304);
static_assert(offsetof(clap_param_info, default_value) == 1312);

static_assert(sizeof(clap_plugin_params) == 48 && alignof(clap_plugin_params) == 8);
static_assert(offsetof(clap_plugin_params, get_info) == 8);
static_assert(offsetof(clap_plugin_params, get_value) == 16);
static_assert(offsetof(clap_plugin_params, value_to_text) == 24);
static_assert(offsetof(clap_plugin_params, text_to_value) == 32);
static_assert(offsetof(clap_plugin_params, flush) == 40);

static_assert(sizeof(clap_host_params) == 24 && alignof(clap_host_params) == 8);
static_assert(offsetof(clap_host_params, clear) == 8);
static_assert(offsetof(clap_host_params, request_flush) == 16);
