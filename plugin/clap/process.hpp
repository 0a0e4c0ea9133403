// Audio buffers and the process call's argument block.
#pragma once

#include "plugin/clap/events.hpp"

extern "C" {

typedef int32_t clap_process_status;

// One port's audio, not interleaved: data32[c][i] is frame i of channel c, with c below
// channel_count.
struct clap_audio_buffer {
    float** data32;  // exactly one of data32 / data64 is set
    double** data64;
    uint32_t channel_count;
    uint32_t latency;
    // Bit c set means that all samples of channel c are equal in this block, so a mask of 3 marks
    // the first two channels as constant.
    uint64_t constant_mask;  // a hint only; the buffer is always filled
};

struct clap_process {
    int64_t steady_time;  // -1 when unavailable
    // The length of each channel buffer in this call; event times are offsets below it.
    uint32_t frames_count;
    const clap_event_transport* transport;  // may be null
    const clap_audio_buffer* audio_inputs;
    clap_audio_buffer* audio_outputs;
    uint32_t audio_inputs_count;
    uint32_t audio_outputs_count;
    const clap_input_events* in_events;
    const clap_output_events* out_events;
};

}  // extern "C"

// Zero is the error, so a status left zero-initialised reports a failure rather than success.
inline constexpr clap_process_status CLAP_PROCESS_ERROR = 0;
inline constexpr clap_process_status CLAP_PROCESS_CONTINUE = 1;
inline constexpr clap_process_status CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2;
inline constexpr clap_process_status CLAP_PROCESS_TAIL = 3;
inline constexpr clap_process_status CLAP_PROCESS_SLEEP = 4;

static_assert(sizeof(clap_audio_buffer) == 32 && alignof(clap_audio_buffer) == 8);
static_assert(offsetof(clap_audio_buffer, data64) == 8);
static_assert(offsetof(clap_audio_buffer, channel_count) == 16);
static_assert(offsetof(clap_audio_buffer, latency) == 20);
static_assert(offsetof(clap_audio_buffer, constant_mask) == 24);

// frames_count ends at 12, so 4 bytes of padding bring transport to 16; the two port counts share
// the 8 bytes at 40.
static_assert(sizeof(clap_process) == 64 && alignof(clap_process) == 8);
static_assert(offsetof(clap_process, frames_count) == 8);
static_assert(offsetof(clap_process, transport) == 16);
static_assert(offsetof(clap_process, audio_inputs) == 24);
static_assert(offsetof(clap_process, audio_outputs) == 32);
static_assert(offsetof(clap_process, audio_inputs_count) == 40);
static_assert(offsetof(clap_process, audio_outputs_count) == 44);
static_assert(offsetof(clap_process, in_events) == 48);
static_assert(offsetof(clap_process, out_events) == 56);
