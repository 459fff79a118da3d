#pragma once

// CLAP 1.2.2 "clap.track-info/1": name, colour and channel layout of the track holding the plug-in.

#include "host/clap/clap_abi_core.h"

extern "C" {

typedef struct clap_color {
    uint8_t alpha;
    uint8_t red;
    uint8_t green;
    uint8_t blue;
} clap_color_t;

// Each field after flags is valid only when its CLAP_TRACK_INFO_HAS_* flag is set.
typedef struct clap_track_info {
    uint64_t flags;
    char name[CLAP_NAME_SIZE];
    clap_color_t color;
    int32_t audio_channel_count;
    const char *audio_port_type;
} clap_track_info_t;

typedef struct clap_plugin_track_info {
    // [main-thread]
    void(CLAP_ABI *changed)(const clap_plugin_t *plugin);
} clap_plugin_track_info_t;

typedef struct clap_host_track_info {
    // [main-thread]
    bool(CLAP_ABI *get)(const clap_host_t *host, clap_track_info_t *info);
} clap_host_track_info_t;

}  // extern "C"

// Older hosts know only the compat id; it names the same table, so look up and answer both.
inline constexpr char CLAP_EXT_TRACK_INFO[] = "clap.track-info/1";
inline constexpr char CLAP_EXT_TRACK_INFO_COMPAT[] = "clap.track-info.draft/1";

// Unlike most CLAP flags these are 64-bit.
inline constexpr uint64_t CLAP_TRACK_INFO_HAS_TRACK_NAME = uint64_t{1} << 0;
inline constexpr uint64_t CLAP_TRACK_INFO_HAS_TRACK_COLOR = uint64_t{1} << 1;
inline constexpr uint64_t CLAP_TRACK_INFO_HAS_AUDIO_CHANNEL = uint64_t{1} << 2;  // channel count and port type
inline constexpr uint64_t CLAP_TRACK_INFO_IS_FOR_RETURN_TRACK = uint64_t{1} << 3;  // suggests starting 100 % wet
inline constexpr uint64_t CLAP_TRACK_INFO_IS_FOR_BUS = uint64_t{1} << 4;
inline constexpr uint64_t CLAP_TRACK_INFO_IS_FOR_MASTER = uint64_t{1} << 5;

static_assert(sizeof(clap_color_t) == 4 && alignof(clap_color_t) == 1);
static_assert(offsetof(clap_color_t, alpha) == 0);
static_assert(offsetof(clap_color_t, red) == 1);
static_assert(offsetof(clap_color_t, green) == 2);
static_assert(offsetof(clap_color_t, blue) == 3);

static_assert(sizeof(clap_track_info_t) == 280 && alignof(clap_track_info_t) == 8);
static_assert(offsetof(clap_track_info_t, flags) == 0);
static_assert(offsetof(clap_track_info_t, name) == 8);
static_assert(offsetof(clap_track_info_t, color) == 264);
static_assert(offsetof(clap_track_info_t, audio_channel_count) == 268);
static_assert(offsetof(clap_track_info_t, audio_port_type) == 272);

static_assert(sizeof(clap_plugin_track_info_t) == 8 && alignof(clap_plugin_track_info_t) == 8);
static_assert(sizeof(clap_host_track_info_t) == 8 && alignof(clap_host_track_info_t) == 8);
