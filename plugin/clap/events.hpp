// Event header, the parameter events, and the event lists of a process call.
#pragma once

#include "plugin/clap/version.hpp"

extern "C" {

// First member of each event struct here, so a pointer to the header can be cast to the full event
// once space_id and type have been checked.
struct clap_event_header {
    uint32_t size;  // whole event, header included
    uint32_t time;  // sample offset within the block
    uint16_t space_id;
    uint16_t type;
    uint32_t flags;
};

// A new plain value for one parameter. cookie is the pointer the plug-in gave in clap_param_info,
// or null, in which case param_id must be looked up. A -1 in note_id, port_index, channel or key
// matches every note, port, channel or key.
struct clap_event_param_value {
    clap_event_header header;
    clap_id param_id;
    void* cookie;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double value;
};

// An offset added to the parameter's value without replacing it; the targeting fields work as in
// clap_event_param_value.
struct clap_event_param_mod {
    clap_event_header header;
    clap_id param_id;
    void* cookie;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double amount;
};

// Sent at the start and end of a user's drag, so the host can group the value events between them;
// header.type tells which end it is.
struct clap_event_param_gesture {
    clap_event_header header;
    clap_id param_id;
};

// Only its size matters here: process passes a pointer to one, or null.
struct clap_event_transport {
    clap_event_header header;
    uint64_t body[11];  // transport fields; never read by this project
};

// Events come sorted by header.time. get returns a pointer into storage the list owns, so the
// reader neither frees it nor keeps it after the call.
struct clap_input_events {
    void* ctx;
    uint32_t (*size)(const clap_input_events* list);
    const clap_event_header* (*get)(const clap_input_events* list, uint32_t index);
};

// try_push copies the event, so the caller may build it on the stack; false means it was not
// queued. During process, events must be pushed in time order.
struct clap_output_events {
    void* ctx;
    bool (*try_push)(const clap_output_events* list, const clap_event_header* event);
};

}  // extern "C"

// The type numbers below have meaning only in this space, so a reader must compare space_id before
// type.
inline constexpr uint16_t CLAP_CORE_EVENT_SPACE_ID = 0;

// Bits for header.flags, which may be combined.
inline constexpr uint32_t CLAP_EVENT_IS_LIVE = 1;
inline constexpr uint32_t CLAP_EVENT_DONT_RECORD = 2;

inline constexpr uint16_t CLAP_EVENT_NOTE_ON = 0;
inline constexpr uint16_t CLAP_EVENT_NOTE_OFF = 1;
inline constexpr uint16_t CLAP_EVENT_NOTE_CHOKE = 2;
inline constexpr uint16_t CLAP_EVENT_NOTE_END = 3;
inline constexpr uint16_t CLAP_EVENT_NOTE_EXPRESSION = 4;
inline constexpr uint16_t CLAP_EVENT_PARAM_VALUE = 5;
inline constexpr uint16_t CLAP_EVENT_PARAM_MOD = 6;
inline constexpr uint16_t CLAP_EVENT_PARAM_GESTURE_BEGIN = 7;
inline constexpr uint16_t CLAP_EVENT_PARAM_GESTURE_END = 8;
inline constexpr uint16_t CLAP_EVENT_TRANSPORT = 9;
inline constexpr uint16_t CLAP_EVENT_MIDI = 10;
inline constexpr uint16_t CLAP_EVENT_MIDI_SYSEX = 11;
inline constexpr uint16_t CLAP_EVENT_MIDI2 = 12;

static_assert(CLAP_EVENT_PARAM_VALUE == 5);
static_assert(CLAP_EVENT_PARAM_GESTURE_BEGIN == 7);
static_assert(CLAP_EVENT_PARAM_GESTURE_END == 8);

static_assert(sizeof(clap_event_header) == 16 && alignof(clap_event_header) == 4);
static_assert(offsetof(clap_event_header, time) == 4);
static_assert(offsetof(clap_event_header, space_id) == 8);
static_assert(offsetof(clap_event_header, type) == 10);
static_assert(offsetof(clap_event_header, flags) == 12);

// param_id ends at 20 and is padded to 24 for the pointer; key ends at 42 and is padded to 48 for
// the double.
static_assert(sizeof(clap_event_param_value) == 56 && alignof(clap_event_param_value) == 8);
static_assert(offsetof(clap_event_param_value, param_id) == 16);
static_assert(offsetof(clap_event_param_value, cookie) == 24);
static_assert(offsetof(clap_event_param_value, note_id) == 32);
static_assert(offsetof(clap_event_param_value, port_index) == 36);
static_assert(offsetof(clap_event_param_value, channel) == 38);
static_assert(offsetof(clap_event_param_value, key) == 40);
static_assert(offsetof(clap_event_param_value, value) == 48);

// amount sits at the same offset as value in clap_event_param_value.
static_assert(sizeof(clap_event_param_mod) == 56 && alignof(clap_event_param_mod) == 8);
static_assert(offsetof(clap_event_param_mod, cookie) == 24);
static_assert(offsetof(clap_event_param_mod, amount) == 48);

static_assert(sizeof(clap_event_param_gesture) == 20 && alignof(clap_event_param_gesture) == 4);
static_assert(offsetof(clap_event_param_gesture, param_id) == 16);

// 16 bytes of header plus 11 * 8 gives 104.
static_assert(sizeof(clap_event_transport) == 104 && alignof(clap_event_transport) == 8);

static_assert(sizeof(clap_input_events) == 24 && alignof(clap_input_events) == 8);
static_assert(offsetof(clap_input_events, size) == 8);
static_assert(offsetof(clap_input_events, get) == 16);
static_assert(sizeof(clap_output_events) == 16 && alignof(clap_output_events) == 8);
static_assert(offsetof(clap_output_events, try_push) == 8);
