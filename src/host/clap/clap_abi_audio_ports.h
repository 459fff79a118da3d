#pragma once

// CLAP 1.2.2 "clap.audio-ports": the plug-in's audio port list and the host's rescan side.

#include "host/clap/clap_abi_core.h"

extern "C" {

typedef struct clap_audio_port_info {
    clap_id id;  // stable; input and output ids may overlap
    char name[CLAP_NAME_SIZE];
    uint32_t flags;
    uint32_t channel_count;
    const char *port_type;  // CLAP_PORT_MONO, CLAP_PORT_STEREO, ...; null or "" leaves the type open
    clap_id in_place_pair;  // CLAP_INVALID_ID when the port cannot be processed in place
} clap_audio_port_info_t;

// Ports are only scanned while the plug-in is deactivated.
typedef struct clap_plugin_audio_ports {
    // [main-thread]
    uint32_t(CLAP_ABI *count)(const clap_plugin_t *plugin, bool is_input);
    // [main-thread]
    bool(CLAP_ABI *get)(const clap_plugin_t *plugin, uint32_t index, bool is_input, clap_audio_port_info_t *info);
} clap_plugin_audio_ports_t;

typedef struct clap_host_audio_ports {
    // [main-thread]
    bool(CLAP_ABI *is_rescan_flag_supported)(const clap_host_t *host, uint32_t flag);
    // [main-thread] only flags the host supports
    void(CLAP_ABI *rescan)(const clap_host_t *host, uint32_t flags);
} clap_host_audio_ports_t;

}  // extern "C"

inline constexpr char CLAP_EXT_AUDIO_PORTS[] = "clap.audio-ports";

inline constexpr char CLAP_PORT_MONO[] = "mono";
inline constexpr char CLAP_PORT_STEREO[] = "stereo";

// at most one main port each way, and it must sit at index 0
inline constexpr uint32_t CLAP_AUDIO_PORT_IS_MAIN = 1u << 0;
inline constexpr uint32_t CLAP_AUDIO_PORT_SUPPORTS_64BITS = 1u << 1;
inline constexpr uint32_t CLAP_AUDIO_PORT_PREFERS_64BITS = 1u << 2;
inline constexpr uint32_t CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE = 1u << 3;

// NAMES is allowed at any time; every other flag only while the plug-in is deactivated.
// There is deliberately no RESCAN_ALL in this extension.
inline constexpr uint32_t CLAP_AUDIO_PORTS_RESCAN_NAMES = 1u << 0;
inline constexpr uint32_t CLAP_AUDIO_PORTS_RESCAN_FLAGS = 1u << 1;
inline constexpr uint32_t CLAP_AUDIO_PORTS_RESCAN_CHANNEL_COUNT = 1u << 2;
inline constexpr uint32_t CLAP_AUDIO_PORTS_RESCAN_PORT_TYPE = 1u << 3;
inline constexpr uint32_t CLAP_AUDIO_PORTS_RESCAN_IN_PLACE_PAIR = 1u << 4;
inline constexpr uint32_t CLAP_AUDIO_PORTS_RESCAN_LIST = 1u << 5;

static_assert(sizeof(clap_audio_port_info_t) == 288 && alignof(clap_audio_port_info_t) == 8);
static_assert(offsetof(clap_audio_port_info_t, id) == 0);
static_assert(offsetof(clap_audio_port_info_t, name) == 4);
static_assert(offsetof(clap_audio_port_info_t, flags) == 260);
static_assert(offsetof(clap_audio_port_info_t, channel_count) == 264);
static_assert(offsetof(clap_audio_port_info_t, port_type) == 272);
static_assert(offsetof(clap_audio_port_info_t, in_place_pair) == 280);

static_assert(sizeof(clap_plugin_audio_ports_t) == 16 && alignof(clap_plugin_audio_ports_t) == 8);
static_assert(offsetof(clap_plugin_audio_ports_t, count) == 0);
static_assert(offsetof(clap_plugin_audio_ports_t, get) == 8);

static_assert(sizeof(clap_host_audio_ports_t) == 16 && alignof(clap_host_audio_ports_t) == 8);
static_assert(offsetof(clap_host_audio_ports_t, is_rescan_flag_supported) == 0);
static_assert(offsetof(clap_host_audio_ports_t, rescan) == 8);
