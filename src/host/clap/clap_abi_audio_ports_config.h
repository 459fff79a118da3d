/*
 * Declares the C tables through which a host lists predefined port layouts, looks at their ports
 * and switches between them. Listing goes by index, while select and the info table take a config
 * id, so the id from clap_audio_ports_config_t ties the calls together. Ports are described with
 * the same struct as in the audio-ports extension. The static_asserts pin the binary layout that
 * host and plug-in must share.
 */
#pragma once

// CLAP 1.2.2 "clap.audio-ports-config" and "clap.audio-ports-config-info/1": predefined port layouts.

#include "host/clap/clap_abi_audio_ports.h"
#include "host/clap/clap_abi_core.h"

extern "C" {

typedef struct clap_audio_ports_config {
    clap_id id;
    char name[CLAP_NAME_SIZE];
    uint32_t input_port_count;
    uint32_t output_port_count;
    // Guards the two fields after it: when false there is no main input for them to describe.
    // Three padding bytes follow, because the 4-byte count cannot start at 269 and moves to 272.
    bool has_main_input;
    uint32_t main_input_channel_count;
    const char *main_input_port_type;
    bool has_main_output;
    uint32_t main_output_channel_count;
    const char *main_output_port_type;
} clap_audio_ports_config_t;

typedef struct clap_plugin_audio_ports_config {
    // [main-thread]
    uint32_t(CLAP_ABI *count)(const clap_plugin_t *plugin);
    // [main-thread]
    bool(CLAP_ABI *get)(const clap_plugin_t *plugin, uint32_t index, clap_audio_ports_config_t *config);
    // [main-thread & plugin-deactivated] the host rescans the audio ports afterwards
    bool(CLAP_ABI *select)(const clap_plugin_t *plugin, clap_id config_id);
} clap_plugin_audio_ports_config_t;

// Keyed by config id, not list index, so a host can read a layout's ports without selecting it
// first.
typedef struct clap_plugin_audio_ports_config_info {
    // [main-thread] CLAP_INVALID_ID when the current layout is not one of the listed configs
    clap_id(CLAP_ABI *current_config)(const clap_plugin_t *plugin);
    // [main-thread]
    bool(CLAP_ABI *get)(const clap_plugin_t *plugin, clap_id config_id, uint32_t port_index, bool is_input,
                        clap_audio_port_info_t *info);
} clap_plugin_audio_ports_config_info_t;

typedef struct clap_host_audio_ports_config {
    // [main-thread]
    void(CLAP_ABI *rescan)(const clap_host_t *host);
} clap_host_audio_ports_config_t;

}  // extern "C"

inline constexpr char CLAP_EXT_AUDIO_PORTS_CONFIG[] = "clap.audio-ports-config";
inline constexpr char CLAP_EXT_AUDIO_PORTS_CONFIG_INFO[] = "clap.audio-ports-config-info/1";
// A different string from the one above, so an extension lookup must compare against both to
// answer a host that asks for the draft id.
inline constexpr char CLAP_EXT_AUDIO_PORTS_CONFIG_INFO_COMPAT[] = "clap.audio-ports-config-info/draft-0";

static_assert(sizeof(clap_audio_ports_config_t) == 304 && alignof(clap_audio_ports_config_t) == 8);
static_assert(offsetof(clap_audio_ports_config_t, id) == 0);
static_assert(offsetof(clap_audio_ports_config_t, name) == 4);
static_assert(offsetof(clap_audio_ports_config_t, input_port_count) == 260);
static_assert(offsetof(clap_audio_ports_config_t, output_port_count) == 264);
static_assert(offsetof(clap_audio_ports_config_t, has_main_input) == 268);
static_assert(offsetof(clap_audio_ports_config_t, main_input_channel_count) == 272);
static_assert(offsetof(clap_audio_ports_config_t, main_input_port_type) == 280);
// The output half packs tighter than the input half: its count ends at 296, already
// pointer-aligned, while the input count ends at 276 and needs four bytes of padding.
static_assert(offsetof(clap_audio_ports_config_t, has_main_output) == 288);
static_assert(offsetof(clap_audio_ports_config_t, main_output_channel_count) == 292);
static_assert(offsetof(clap_audio_ports_config_t, main_output_port_type) == 296);

static_assert(sizeof(clap_plugin_audio_ports_config_t) == 24 && alignof(clap_plugin_audio_ports_config_t) == 8);
static_assert(offsetof(clap_plugin_audio_ports_config_t, count) == 0);
static_assert(offsetof(clap_plugin_audio_ports_config_t, get) == 8);
static_assert(offsetof(clap_plugin_audio_ports_config_t, select) == 16);

static_assert(sizeof(clap_plugin_audio_ports_config_info_t) == 16 &&
              alignof(clap_plugin_audio_ports_config_info_t) == 8);
static_assert(offsetof(clap_plugin_audio_ports_config_info_t, current_config) == 0);
static_assert(offsetof(clap_plugin_audio_ports_config_info_t, get) == 8);

static_assert(sizeof(clap_host_audio_ports_config_t) == 8 && alignof(clap_host_audio_ports_config_t) == 8);
