#pragma once

// CLAP 1.2.2 "clap.render": realtime or offline rendering. There is no host side.

#include "host/clap/clap_abi_core.h"

extern "C" {

typedef int32_t clap_plugin_render_mode;

typedef struct clap_plugin_render {
    // [main-thread]
    bool(CLAP_ABI *has_hard_realtime_requirement)(const clap_plugin_t *plugin);
    // [main-thread] true when the mode was applied
    bool(CLAP_ABI *set)(const clap_plugin_t *plugin, clap_plugin_render_mode mode);
} clap_plugin_render_t;

}  // extern "C"

inline constexpr char CLAP_EXT_RENDER[] = "clap.render";

inline constexpr clap_plugin_render_mode CLAP_RENDER_REALTIME = 0;  // the default
// no real-time pressure, so costlier algorithms are allowed
inline constexpr clap_plugin_render_mode CLAP_RENDER_OFFLINE = 1;

static_assert(sizeof(clap_plugin_render_t) == 16 && alignof(clap_plugin_render_t) == 8);
static_assert(offsetof(clap_plugin_render_t, has_hard_realtime_requirement) == 0);
static_assert(offsetof(clap_plugin_render_t, set) == 8);
