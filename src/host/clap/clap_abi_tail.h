#pragma once

// CLAP 1.2.2 "clap.tail".

#include "host/clap/clap_abi_core.h"

extern "C" {

typedef struct clap_plugin_tail {
    // [main-thread, audio-thread] in samples; any value >= INT32_MAX means an infinite tail
    uint32_t(CLAP_ABI *get)(const clap_plugin_t *plugin);
} clap_plugin_tail_t;

typedef struct clap_host_tail {
    // [audio-thread]
    void(CLAP_ABI *changed)(const clap_host_t *host);
} clap_host_tail_t;

}  // extern "C"

inline constexpr char CLAP_EXT_TAIL[] = "clap.tail";

static_assert(sizeof(clap_plugin_tail_t) == 8 && alignof(clap_plugin_tail_t) == 8);
static_assert(sizeof(clap_host_tail_t) == 8 && alignof(clap_host_tail_t) == 8);
