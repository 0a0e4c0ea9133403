// "clap.audio-ports" and "clap.configurable-audio-ports/1".
#pragma once

#include "plugin/clap/version.hpp"

extern "C" {

// Forward declarations suffice because the tables below only pass pointers to these types.
struct clap_plugin;
struct clap_host;

// Filled in by the plug-in for one port. in_place_pair names the port in the other direction that
// may share its buffer, or holds the invalid id when there is none. The id must stay stable, since
// hosts use it to recognise the port.
struct clap_audio_port_info {
    clap_id id;
    char name[256];  // CLAP_NAME_SIZE
    uint32_t flags;
    uint32_t channel_count;
    const char* port_type;  // null or empty: unspecified
    clap_id in_place_pair;
};

// Inputs and outputs are numbered separately, each from 0, so an index means nothing without
// is_input.
struct clap_plugin_audio_ports {
    uint32_t (*count)(const clap_plugin* plugin, bool is_input);
    bool (*get)(const clap_plugin* plugin, uint32_t index, bool is_input, clap_audio_port_info* info);
};

// Called by the plug-in after its ports change; the flags say what the host has to read again.
struct clap_host_audio_ports {
    bool (*is_rescan_flag_supported)(const clap_host* host, uint32_t flag);
    void (*rescan)(const clap_host* host, uint32_t flags);
};

// One wanted layout for one port, addressed by direction and index as in
// clap_plugin_audio_ports::get.
struct clap_audio_port_configuration_request {
    bool is_input;
    uint32_t port_index;
    uint32_t channel_count;
    const char* port_type;
    const void* port_details;  // ignored for mono and stereo
};

// The requests form one unit, applied together or refused together. can_apply_configuration only
// asks and must change nothing; both calls are made while the plug-in is inactive.
struct clap_plugin_configurable_audio_ports {
    bool (*can_apply_configuration)(const clap_plugin* plugin,
                                    const clap_audio_port_configuration_request* requests, uint32_t request_count);
    bool (*apply_configuration)(const clap_plugin* plugin, const clap_audio_port_configuration_request* requests,
                                uint32_t request_count);
};

}  // extern "C"

inline constexpr char CLAP_EXT_AUDIO_PORTS[] = "clap.audio-ports";
inline constexpr char CLAP_EXT_CONFIGURABLE_AUDIO_PORTS[] = "clap.configurable-audio-ports/1";
// Earlier draft id of the same extension; a get_extension that answers both can return one table.
inline constexpr char CLAP_EXT_CONFIGURABLE_AUDIO_PORTS_COMPAT[] = "clap.configurable-audio-ports.draft1";
// Port types are strings, so compare their text and not the pointers.
inline constexpr char CLAP_PORT_MONO[] = "mono";
inline constexpr char CLAP_PORT_STEREO[] = "stereo";

// Bits for clap_audio_port_info::flags: a main port that also takes doubles has 1 | 2 = 3.
inline constexpr uint32_t CLAP_AUDIO_PORT_IS_MAIN = 1;
inline constexpr uint32_t CLAP_AUDIO_PORT_SUPPORTS_64BITS = 2;
inline constexpr uint32_t CLAP_AUDIO_PORT_PREFERS_64BITS = 4;
inline constexpr uint32_t CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE = 8;

// Only a change of names may be rescanned while the plug-in is active; the other flags need it
// deactivated first.
inline constexpr uint32_t CLAP_AUDIO_PORTS_RESCAN_NAMES = 1;
inline constexpr uint32_t CLAP_AUDIO_PORTS_RESCAN_FLAGS = 2;
inline constexpr uint32_t CLAP_AUDIO_PORTS_RESCAN_CHANNEL_COUNT = 4;
inline constexpr uint32_t CLAP_AUDIO_PORTS_RESCAN_PORT_TYPE = 8;
inline constexpr uint32_t CLAP_AUDIO_PORTS_RESCAN_IN_PLACE_PAIR = 16;
inline constexpr uint32_t CLAP_AUDIO_PORTS_RESCAN_LIST = 32;

// 4 + 256 puts flags at 260, channel_count ends at 268 and is padded to 272 for the pointer, and
// the last id ends at 284, rounded up to 288.
static_assert(sizeof(clap_audio_port_info) == 288 && alignof(clap_audio_port_info) == 8);
static_assert(offsetof(clap_audio_port_info, name) == 4);
static_assert(offsetof(clap_audio_port_info, flags) == 260);
static_assert(offsetof(clap_audio_port_info, channel_count) == 264);
static_assert(offsetof(clap_audio_port_info, port_type) == 272);
static_assert(offsetof(clap_audio_port_info, in_place_pair) == 280);

static_assert(sizeof(clap_plugin_audio_ports) == 16 && alignof(clap_plugin_audio_ports) == 8);
static_assert(offsetof(clap_plugin_audio_ports, get) == 8);
static_assert(sizeof(clap_host_audio_ports) == 16 && alignof(clap_host_audio_ports) == 8);
static_assert(offsetof(clap_host_audio_ports, rescan) == 8);

// The bool is padded to 4 and channel_count ends at 12, padded to 16 for the pointers.
static_assert(sizeof(clap_audio_port_configuration_request) == 32 &&
              alignof(clap_audio_port_configuration_request) == 8);
static_assert(offsetof(clap_audio_port_configuration_request, port_index) == 4);
static_assert(offsetof(clap_audio_port_configuration_request, channel_count) == 8);
static_assert(offsetof(clap_audio_port_configuration_request, port_type) == 16);
static_assert(offsetof(clap_audio_port_configuration_request, port_details) == 24);

static_assert(sizeof(clap_plugin_configurable_audio_ports) == 16 &&
              alignof(clap_plugin_configurable_audio_ports) == 8);
static_assert(offsetof(clap_plugin_configurable_audio_ports, apply_configuration) == 8);
