#pragma once

// CLAP 1.2.2 "clap.voice-info": voice counts of an instrument. An effect offers nothing here;
// the declarations exist so the host side can be looked up and the id recognised.

#include "host/clap/clap_abi_core.h"

extern "C" {

typedef struct clap_voice_info {
    uint32_t voice_count;
    uint32_t voice_capacity;
    uint64_t flags;
} clap_voice_info_t;

typedef struct clap_plugin_voice_info {
    // [main-thread && active]
    bool(CLAP_ABI *get)(const clap_plugin_t *plugin, clap_voice_info_t *info);
} clap_plugin_voice_info_t;

typedef struct clap_host_voice_info {
    // [main-thread]
    void(CLAP_ABI *changed)(const clap_host_t *host);
} clap_host_voice_info_t;

}  // extern "C"

inline constexpr char CLAP_EXT_VOICE_INFO[] = "clap.voice-info";

inline constexpr uint64_t CLAP_VOICE_INFO_SUPPORTS_OVERLAPPING_NOTES = uint64_t{1} << 0;

static_assert(sizeof(clap_voice_info_t) == 16 && alignof(clap_voice_info_t) == 8);
static_assert(offsetof(clap_voice_info_t, voice_count) == 0);
static_assert(offsetof(clap_voice_info_t, voice_capacity) == 4);
static_assert(offsetof(clap_voice_info_t, flags) == 8);

static_assert(sizeof(clap_plugin_voice_info_t) == 8 && alignof(clap_plugin_voice_info_t) == 8);
static_assert(sizeof(clap_host_voice_info_t) == 8 && alignof(clap_host_voice_info_t) == 8);
