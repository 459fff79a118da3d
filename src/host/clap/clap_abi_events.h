/*
 * Defines the binary form of the events that host and plug-in exchange, and the two lists that
 * carry them. Each payload struct starts with clap_event_header_t, so a list can hand out header
 * pointers and the reader casts to the payload after checking space_id and then type. Input is
 * pulled by index through size and get; output is pushed one event at a time through try_push. The
 * constants supply the values for the header and payload fields, and the static_asserts fix the
 * layouts, padding included.
 */
#pragma once

// CLAP 1.2.2 events: the common header, the core event payloads and the event lists.
// Hosts copy events as raw bytes of header.size, so every payload size is pinned below.

#include "host/clap/clap_abi_core.h"

extern "C" {

// Sixteen bytes with no padding (4 + 4 + 2 + 2 + 4). It must stay the first member of a payload,
// or the cast from header pointer to payload breaks.
typedef struct clap_event_header {
    // Set this to the sizeof of the complete payload struct, for example 40 for a note; a smaller
    // value would cut off the tail when the event is copied.
    uint32_t size;  // of the whole event, header included
    uint32_t time;  // sample offset within the current block
    // Check this before type: the same type number can mean something else in another space.
    uint16_t space_id;
    uint16_t type;  // meaningful only in CLAP_CORE_EVENT_SPACE_ID
    uint32_t flags;
} clap_event_header_t;

// Note ids, ports, channels and keys use -1 as a wildcard.
typedef struct clap_event_note {
    // The four note types (on, off, choke, end) share this struct, and only header.type tells them
    // apart.
    clap_event_header_t header;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double velocity;  // 0..1
} clap_event_note_t;

// A fixed 32-bit integer instead of an enum, so the field's width in the event does not depend on
// the compiler.
typedef int32_t clap_note_expression;

// Also 40 bytes, like clap_event_note, but expression_id pushes note_id from 16 to 20 and the
// fields after it along, so the size alone cannot tell the two apart.
typedef struct clap_event_note_expression {
    clap_event_header_t header;
    clap_note_expression expression_id;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double value;
} clap_event_note_expression_t;

typedef struct clap_event_param_value {
    clap_event_header_t header;
    clap_id param_id;
    // Needs 8-byte alignment, so four padding bytes separate it from param_id: 16 + 4 = 20,
    // rounded up to 24.
    void *cookie;  // from clap_param_info_t, or null: both must be handled
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double value;  // plain value
} clap_event_param_value_t;

// Matches clap_event_param_value byte for byte, with amount where value sits. Confusing the types
// would therefore still read a plausible number, but apply an offset as an absolute value.
typedef struct clap_event_param_mod {
    clap_event_header_t header;
    clap_id param_id;
    void *cookie;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    // With a parameter value of 0.5 and an amount of 0.2, 0.7 is heard while the stored value
    // stays 0.5.
    double amount;  // added to the parameter's value to get what is heard
} clap_event_param_mod_t;

// Serves both gesture begin and gesture end; it carries no value, just the parameter concerned.
typedef struct clap_event_param_gesture {
    clap_event_header_t header;
    clap_id param_id;
} clap_event_param_gesture_t;

typedef struct clap_event_transport {
    clap_event_header_t header;
    // Separate from header.flags, which holds the CLAP_EVENT_* bits.
    uint32_t flags;  // CLAP_TRANSPORT_* bits say which of the fields below are valid
    // Fixed point, so divide by CLAP_BEATTIME_FACTOR to get beats: 1.5 beats is stored as
    // 3221225472.
    clap_beattime song_pos_beats;
    clap_sectime song_pos_seconds;
    double tempo;      // BPM
    // The tempo ramps linearly: from 120 BPM with an increment of 0.001, it reaches 120.512 after
    // 512 samples.
    double tempo_inc;  // per sample, until the next transport event
    clap_beattime loop_start_beats;
    clap_beattime loop_end_beats;
    clap_sectime loop_start_seconds;
    clap_sectime loop_end_seconds;
    // In beats, with the same fixed-point scale as song_pos_beats, unlike the plain integer
    // bar_number.
    clap_beattime bar_start;
    int32_t bar_number;  // the bar at song position 0 is bar 0
    uint16_t tsig_num;
    uint16_t tsig_denom;
} clap_event_transport_t;

typedef struct clap_event_midi {
    clap_event_header_t header;
    uint16_t port_index;
    // The fields end at byte 21, but the struct is padded to 24, and header.size counts that
    // padding.
    uint8_t data[3];
} clap_event_midi_t;

// A raw copy of this event duplicates the buffer pointer, not the bytes behind it, so the copy
// still depends on the original buffer's lifetime.
typedef struct clap_event_midi_sysex {
    clap_event_header_t header;
    uint16_t port_index;
    const uint8_t *buffer;
    // Length of buffer in bytes; header.size describes just the 40-byte struct.
    uint32_t size;
} clap_event_midi_sysex_t;

typedef struct clap_event_midi2 {
    clap_event_header_t header;
    uint16_t port_index;
    // Four 32-bit words, enough for a 128-bit packet. Their alignment adds two padding bytes after
    // port_index.
    uint32_t data[4];
} clap_event_midi2_t;

// Owned by the host; events arrive sorted by time.
typedef struct clap_input_events {
    // Private to whoever implements the list; the callbacks receive the list pointer and can reach
    // their own state through it.
    void *ctx;
    // Valid indices for get run from 0 to size - 1, so an empty list allows no get call.
    uint32_t(CLAP_ABI *size)(const struct clap_input_events *list);
    // the list keeps ownership of the event
    const clap_event_header_t *(CLAP_ABI *get)(const struct clap_input_events *list, uint32_t index);
} clap_input_events_t;

typedef struct clap_output_events {
    void *ctx;
    // The host copies the event; false means it could not be queued. Push in time order.
    bool(CLAP_ABI *try_push)(const struct clap_output_events *list, const clap_event_header_t *event);
} clap_output_events_t;

}  // extern "C"

// The type constants below apply to events whose space_id has this value.
inline constexpr uint16_t CLAP_CORE_EVENT_SPACE_ID = 0;

// Header flags are separate bits and can be combined with OR.
inline constexpr uint32_t CLAP_EVENT_IS_LIVE = 1u << 0;
// e.g. a change the plug-in derived from a MIDI CC, which the host would otherwise record twice
inline constexpr uint32_t CLAP_EVENT_DONT_RECORD = 1u << 1;

// These numbers are part of the ABI: they are stored in header.type, so they must not be reordered
// or reused.
inline constexpr uint16_t CLAP_EVENT_NOTE_ON = 0;
inline constexpr uint16_t CLAP_EVENT_NOTE_OFF = 1;
inline constexpr uint16_t CLAP_EVENT_NOTE_CHOKE = 2;
// Sent by the plug-in to tell the host that a voice has finished, which can be well after the
// note-off if there is a release tail.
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

// Stored in expression_id, which decides how the event's value is to be read.
inline constexpr clap_note_expression CLAP_NOTE_EXPRESSION_VOLUME = 0;
inline constexpr clap_note_expression CLAP_NOTE_EXPRESSION_PAN = 1;
inline constexpr clap_note_expression CLAP_NOTE_EXPRESSION_TUNING = 2;
inline constexpr clap_note_expression CLAP_NOTE_EXPRESSION_VIBRATO = 3;
inline constexpr clap_note_expression CLAP_NOTE_EXPRESSION_EXPRESSION = 4;
inline constexpr clap_note_expression CLAP_NOTE_EXPRESSION_BRIGHTNESS = 5;
inline constexpr clap_note_expression CLAP_NOTE_EXPRESSION_PRESSURE = 6;

// The first four bits announce valid fields, the last four report transport state. A playing
// transport with tempo and a beats timeline has 1 + 2 + 16 = 19.
inline constexpr uint32_t CLAP_TRANSPORT_HAS_TEMPO = 1u << 0;
inline constexpr uint32_t CLAP_TRANSPORT_HAS_BEATS_TIMELINE = 1u << 1;
inline constexpr uint32_t CLAP_TRANSPORT_HAS_SECONDS_TIMELINE = 1u << 2;
inline constexpr uint32_t CLAP_TRANSPORT_HAS_TIME_SIGNATURE = 1u << 3;
inline constexpr uint32_t CLAP_TRANSPORT_IS_PLAYING = 1u << 4;
inline constexpr uint32_t CLAP_TRANSPORT_IS_RECORDING = 1u << 5;
inline constexpr uint32_t CLAP_TRANSPORT_IS_LOOP_ACTIVE = 1u << 6;
inline constexpr uint32_t CLAP_TRANSPORT_IS_WITHIN_PRE_ROLL = 1u << 7;

static_assert(sizeof(clap_event_header_t) == 16 && alignof(clap_event_header_t) == 4);
static_assert(offsetof(clap_event_header_t, size) == 0);
static_assert(offsetof(clap_event_header_t, time) == 4);
static_assert(offsetof(clap_event_header_t, space_id) == 8);
static_assert(offsetof(clap_event_header_t, type) == 10);
static_assert(offsetof(clap_event_header_t, flags) == 12);

// key ends at 26, and the double after it needs a multiple of 8, hence velocity at 32.
static_assert(sizeof(clap_event_note_t) == 40 && alignof(clap_event_note_t) == 8);
static_assert(offsetof(clap_event_note_t, note_id) == 16);
static_assert(offsetof(clap_event_note_t, port_index) == 20);
static_assert(offsetof(clap_event_note_t, channel) == 22);
static_assert(offsetof(clap_event_note_t, key) == 24);
static_assert(offsetof(clap_event_note_t, velocity) == 32);

static_assert(sizeof(clap_event_note_expression_t) == 40 && alignof(clap_event_note_expression_t) == 8);
static_assert(offsetof(clap_event_note_expression_t, expression_id) == 16);
static_assert(offsetof(clap_event_note_expression_t, note_id) == 20);
static_assert(offsetof(clap_event_note_expression_t, port_index) == 24);
static_assert(offsetof(clap_event_note_expression_t, channel) == 26);
static_assert(offsetof(clap_event_note_expression_t, key) == 28);
static_assert(offsetof(clap_event_note_expression_t, value) == 32);

static_assert(sizeof(clap_event_param_value_t) == 56 && alignof(clap_event_param_value_t) == 8);
static_assert(offsetof(clap_event_param_value_t, header) == 0);
static_assert(offsetof(clap_event_param_value_t, param_id) == 16);
static_assert(offsetof(clap_event_param_value_t, cookie) == 24);
static_assert(offsetof(clap_event_param_value_t, note_id) == 32);
static_assert(offsetof(clap_event_param_value_t, port_index) == 36);
static_assert(offsetof(clap_event_param_value_t, channel) == 38);
static_assert(offsetof(clap_event_param_value_t, key) == 40);
static_assert(offsetof(clap_event_param_value_t, value) == 48);

static_assert(sizeof(clap_event_param_mod_t) == 56 && alignof(clap_event_param_mod_t) == 8);
static_assert(offsetof(clap_event_param_mod_t, header) == 0);
static_assert(offsetof(clap_event_param_mod_t, param_id) == 16);
static_assert(offsetof(clap_event_param_mod_t, cookie) == 24);
static_assert(offsetof(clap_event_param_mod_t, note_id) == 32);
static_assert(offsetof(clap_event_param_mod_t, port_index) == 36);
static_assert(offsetof(clap_event_param_mod_t, channel) == 38);
static_assert(offsetof(clap_event_param_mod_t, key) == 40);
static_assert(offsetof(clap_event_param_mod_t, amount) == 48);

static_assert(sizeof(clap_event_param_gesture_t) == 20 && alignof(clap_event_param_gesture_t) == 4);
static_assert(offsetof(clap_event_param_gesture_t, header) == 0);
static_assert(offsetof(clap_event_param_gesture_t, param_id) == 16);

// The two 16-bit signature fields end exactly at 104, so there is no tail padding.
static_assert(sizeof(clap_event_transport_t) == 104 && alignof(clap_event_transport_t) == 8);
static_assert(offsetof(clap_event_transport_t, flags) == 16);
static_assert(offsetof(clap_event_transport_t, song_pos_beats) == 24);
static_assert(offsetof(clap_event_transport_t, song_pos_seconds) == 32);
static_assert(offsetof(clap_event_transport_t, tempo) == 40);
static_assert(offsetof(clap_event_transport_t, tempo_inc) == 48);
static_assert(offsetof(clap_event_transport_t, loop_start_beats) == 56);
static_assert(offsetof(clap_event_transport_t, loop_end_beats) == 64);
static_assert(offsetof(clap_event_transport_t, loop_start_seconds) == 72);
static_assert(offsetof(clap_event_transport_t, loop_end_seconds) == 80);
static_assert(offsetof(clap_event_transport_t, bar_start) == 88);
static_assert(offsetof(clap_event_transport_t, bar_number) == 96);
static_assert(offsetof(clap_event_transport_t, tsig_num) == 100);
static_assert(offsetof(clap_event_transport_t, tsig_denom) == 102);

static_assert(sizeof(clap_event_midi_t) == 24 && alignof(clap_event_midi_t) == 4);
static_assert(offsetof(clap_event_midi_t, port_index) == 16);
static_assert(offsetof(clap_event_midi_t, data) == 18);

// size ends at 36; the pointer's 8-byte alignment rounds the total up to 40.
static_assert(sizeof(clap_event_midi_sysex_t) == 40 && alignof(clap_event_midi_sysex_t) == 8);
static_assert(offsetof(clap_event_midi_sysex_t, port_index) == 16);
static_assert(offsetof(clap_event_midi_sysex_t, buffer) == 24);
static_assert(offsetof(clap_event_midi_sysex_t, size) == 32);

static_assert(sizeof(clap_event_midi2_t) == 36 && alignof(clap_event_midi2_t) == 4);
static_assert(offsetof(clap_event_midi2_t, port_index) == 16);
static_assert(offsetof(clap_event_midi2_t, data) == 20);

// Three 8-byte pointers: ctx followed by two callbacks. Their order is as binding as their size,
// since the other side calls through these offsets.
static_assert(sizeof(clap_input_events_t) == 24 && alignof(clap_input_events_t) == 8);
static_assert(offsetof(clap_input_events_t, ctx) == 0);
static_assert(offsetof(clap_input_events_t, size) == 8);
static_assert(offsetof(clap_input_events_t, get) == 16);

static_assert(sizeof(clap_output_events_t) == 16 && alignof(clap_output_events_t) == 8);
static_assert(offsetof(clap_output_events_t, ctx) == 0);
static_assert(offsetof(clap_output_events_t, try_push) == 8);
