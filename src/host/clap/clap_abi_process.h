#pragma once

// CLAP 1.2.2 processing: the process call's argument, audio buffers and the process status.

#include "host/clap/clap_abi_core.h"
#include "host/clap/clap_abi_events.h"

extern "C" {

typedef struct clap_audio_buffer {
    float **data32;  // one pointer per channel; exactly one of data32 and data64 is set
    double **data64;
    uint32_t channel_count;
    uint32_t latency;  // to or from the audio interface
    // Bit i set: channel i holds one constant value. Only a hint: the buffer is still fully written.
    uint64_t constant_mask;
} clap_audio_buffer_t;

// Everything here is valid only during the process call.
typedef struct clap_process {
    int64_t steady_time;  // -1 when unknown; otherwise grows by at least frames_count per call
    uint32_t frames_count;
    const clap_event_transport_t *transport;  // null for a free-running host, which sends no transport events
    const clap_audio_buffer_t *audio_inputs;  // index i matches audio-ports get(i, true)
    clap_audio_buffer_t *audio_outputs;
    uint32_t audio_inputs_count;
    uint32_t audio_outputs_count;
    const clap_input_events_t *in_events;    // sorted by time
    const clap_output_events_t *out_events;  // must be pushed in time order
} clap_process_t;

}  // extern "C"

inline constexpr clap_process_status CLAP_PROCESS_ERROR = 0;  // the host discards the output
inline constexpr clap_process_status CLAP_PROCESS_CONTINUE = 1;
inline constexpr clap_process_status CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2;
inline constexpr clap_process_status CLAP_PROCESS_TAIL = 3;  // the tail extension decides
inline constexpr clap_process_status CLAP_PROCESS_SLEEP = 4;  // until new events or input changes

static_assert(sizeof(clap_audio_buffer_t) == 32 && alignof(clap_audio_buffer_t) == 8);
static_assert(offsetof(clap_audio_buffer_t, data32) == 0);
static_assert(offsetof(clap_audio_buffer_t, data64) == 8);
static_assert(offsetof(clap_audio_buffer_t, channel_count) == 16);
static_assert(offsetof(clap_audio_buffer_t, latency) == 20);
static_assert(offsetof(clap_audio_buffer_t, constant_mask) == 24);

static_assert(sizeof(clap_process_t) == 64 && alignof(clap_process_t) == 8);
static_assert(offsetof(clap_process_t, steady_time) == 0);
static_assert(offsetof(clap_process_t, frames_count) == 8);
static_assert(offsetof(clap_process_t, transport) == 16);
static_assert(offsetof(clap_process_t, audio_inputs) == 24);
static_assert(offsetof(clap_process_t, audio_outputs) == 32);
static_assert(offsetof(clap_process_t, audio_inputs_count) == 40);
static_assert(offsetof(clap_process_t, audio_outputs_count) == 44);
static_assert(offsetof(clap_process_t, in_events) == 48);
static_assert(offsetof(clap_process_t, out_events) == 56);
