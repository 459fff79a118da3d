/*
 * Lays out the binary interface for describing, reading and converting parameters. The host walks
 * indices below count, gets each parameter's id from get_info, and uses that id for values and
 * text. Value changes travel as events, through process or through flush when no processing runs.
 * In the other direction, the plug-in uses the host table to announce changed values or metadata
 * and to ask for a flush. The layout checks at the end stop the build if a struct drifts from the
 * agreed ABI.
 */
#pragma once

// CLAP 1.2.2 "clap.params": parameter information, values and text, and the host's rescan/flush side.

#include "host/clap/clap_abi_core.h"
#include "host/clap/clap_abi_events.h"

extern "C" {

// All three are plain uint32_t aliases, so the compiler accepts a flag from the wrong set;
// RESCAN_TEXT and CLEAR_AUTOMATIONS, for example, are both 2.
typedef uint32_t clap_param_info_flags;
typedef uint32_t clap_param_rescan_flags;
typedef uint32_t clap_param_clear_flags;

// The caller supplies this struct and get_info fills it in. Both strings are inline arrays, so
// text must fit with its terminating NUL.
typedef struct clap_param_info {
    clap_id id;  // stable forever, not an index
    clap_param_info_flags flags;
    void *cookie;  // echoed back in events; invalidated by CLAP_PARAM_RESCAN_ALL or destroy
    char name[CLAP_NAME_SIZE];  // without the module
    char module[CLAP_PATH_SIZE];  // "/"-separated group path
    // Automation and saved projects refer to these plain values, so changing a range alters what
    // existing sessions mean.
    double min_value;   // plain values
    double max_value;
    double default_value;
} clap_param_info_t;

// Member order is the ABI, as the host calls through fixed offsets. Only get_info takes an index;
// the other per-parameter calls take the stable id, and the two must not be swapped.
typedef struct clap_plugin_params {
    // [main-thread]
    uint32_t(CLAP_ABI *count)(const clap_plugin_t *plugin);
    // [main-thread]
    bool(CLAP_ABI *get_info)(const clap_plugin_t *plugin, uint32_t param_index, clap_param_info_t *param_info);
    // [main-thread]
    bool(CLAP_ABI *get_value)(const clap_plugin_t *plugin, clap_id param_id, double *out_value);
    // [main-thread] writes NUL-terminated UTF-8
    bool(CLAP_ABI *value_to_text)(const clap_plugin_t *plugin, clap_id param_id, double value, char *out_buffer,
                                  uint32_t out_buffer_capacity);
    // [main-thread]
    bool(CLAP_ABI *text_to_value)(const clap_plugin_t *plugin, clap_id param_id, const char *param_value_text,
                                  double *out_value);
    // [active ? audio-thread : main-thread] never concurrent with process, never called while processing
    void(CLAP_ABI *flush)(const clap_plugin_t *plugin, const clap_input_events_t *in, const clap_output_events_t *out);
} clap_plugin_params_t;

typedef struct clap_host_params {
    // [main-thread]
    void(CLAP_ABI *rescan)(const clap_host_t *host, clap_param_rescan_flags flags);
    // [main-thread]
    void(CLAP_ABI *clear)(const clap_host_t *host, clap_id param_id, clap_param_clear_flags flags);
    // [thread-safe, !audio-thread] the host answers with a process or params flush call
    void(CLAP_ABI *request_flush)(const clap_host_t *host);
} clap_host_params_t;

}  // extern "C"

inline constexpr char CLAP_EXT_PARAMS[] = "clap.params";

// Each flag is a single bit, combined with OR: a stepped, automatable parameter is 1 | 32 = 33.
inline constexpr clap_param_info_flags CLAP_PARAM_IS_STEPPED = 1u << 0;
inline constexpr clap_param_info_flags CLAP_PARAM_IS_PERIODIC = 1u << 1;
inline constexpr clap_param_info_flags CLAP_PARAM_IS_HIDDEN = 1u << 2;
inline constexpr clap_param_info_flags CLAP_PARAM_IS_READONLY = 1u << 3;
inline constexpr clap_param_info_flags CLAP_PARAM_IS_BYPASS = 1u << 4;  // implies stepped
inline constexpr clap_param_info_flags CLAP_PARAM_IS_AUTOMATABLE = 1u << 5;
// The per-note, per-key, per-channel and per-port bits refine the general automatable bit, and the
// same pattern repeats for modulation from bit 10.
inline constexpr clap_param_info_flags CLAP_PARAM_IS_AUTOMATABLE_PER_NOTE_ID = 1u << 6;
inline constexpr clap_param_info_flags CLAP_PARAM_IS_AUTOMATABLE_PER_KEY = 1u << 7;
inline constexpr clap_param_info_flags CLAP_PARAM_IS_AUTOMATABLE_PER_CHANNEL = 1u << 8;
inline constexpr clap_param_info_flags CLAP_PARAM_IS_AUTOMATABLE_PER_PORT = 1u << 9;
inline constexpr clap_param_info_flags CLAP_PARAM_IS_MODULATABLE = 1u << 10;
inline constexpr clap_param_info_flags CLAP_PARAM_IS_MODULATABLE_PER_NOTE_ID = 1u << 11;
inline constexpr clap_param_info_flags CLAP_PARAM_IS_MODULATABLE_PER_KEY = 1u << 12;
inline constexpr clap_param_info_flags CLAP_PARAM_IS_MODULATABLE_PER_CHANNEL = 1u << 13;
inline constexpr clap_param_info_flags CLAP_PARAM_IS_MODULATABLE_PER_PORT = 1u << 14;
// changes alter the output, so while active they must travel through process
inline constexpr clap_param_info_flags CLAP_PARAM_REQUIRES_PROCESS = 1u << 15;
// An enum parameter therefore carries at least 65536 | 1 = 65537.
inline constexpr clap_param_info_flags CLAP_PARAM_IS_ENUM = 1u << 16;  // needs IS_STEPPED as well

// not recorded as automation
inline constexpr clap_param_rescan_flags CLAP_PARAM_RESCAN_VALUES = 1u << 0;
inline constexpr clap_param_rescan_flags CLAP_PARAM_RESCAN_TEXT = 1u << 1;
inline constexpr clap_param_rescan_flags CLAP_PARAM_RESCAN_INFO = 1u << 2;
// only while deactivated
inline constexpr clap_param_rescan_flags CLAP_PARAM_RESCAN_ALL = 1u << 3;

inline constexpr clap_param_clear_flags CLAP_PARAM_CLEAR_ALL = 1u << 0;
inline constexpr clap_param_clear_flags CLAP_PARAM_CLEAR_AUTOMATIONS = 1u << 1;
inline constexpr clap_param_clear_flags CLAP_PARAM_CLEAR_MODULATIONS = 1u << 2;

// The last double ends at 1312 + 8 = 1320, already a multiple of 8, so there is no tail padding.
static_assert(sizeof(clap_param_info_t) == 1320 && alignof(clap_param_info_t) == 8);
static_assert(offsetof(clap_param_info_t, id) == 0);
static_assert(offsetof(clap_param_info_t, flags) == 4);
static_assert(offsetof(clap_param_info_t, cookie) == 8);
static_assert(offsetof(clap_param_info_t, name) == 16);
// The name starts at 16 and takes 256 bytes, giving 272; the 1024-byte module then puts min_value
// at 1296. Changing either size constant moves everything after it.
static_assert(offsetof(clap_param_info_t, module) == 272);
static_assert(offsetof(clap_param_info_t, min_value) == 1296);
static_assert(offsetof(clap_param_info_t, max_value) == 1304);
static_assert(offsetof(clap_param_info_t, default_value) == 1312);

static_assert(sizeof(clap_plugin_params_t) == 48 && alignof(clap_plugin_params_t) == 8);
static_assert(offsetof(clap_plugin_params_t, count) == 0);
static_assert(offsetof(clap_plugin_params_t, get_info) == 8);
static_assert(offsetof(clap_plugin_params_t, get_value) == 16);
static_assert(offsetof(clap_plugin_params_t, value_to_text) == 24);
static_assert(offsetof(clap_plugin_params_t, text_to_value) == 32);
static_assert(offsetof(clap_plugin_params_t, flush) == 40);

static_assert(sizeof(clap_host_params_t) == 24 && alignof(clap_host_params_t) == 8);
static_assert(offsetof(clap_host_params_t, rescan) == 0);
static_assert(offsetof(clap_host_params_t, clear) == 8);
static_assert(offsetof(clap_host_params_t, request_flush) == 16);
