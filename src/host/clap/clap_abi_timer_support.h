#pragma once

// CLAP 1.2.2 "clap.timer-support": periodic callbacks on the host's main thread. Linux promises a
// plug-in no event loop of its own, so this is how editor work gets main-thread time there.

#include "host/clap/clap_abi_core.h"

extern "C" {

typedef struct clap_plugin_timer_support {
    // [main-thread]
    void(CLAP_ABI *on_timer)(const clap_plugin_t *plugin, clap_id timer_id);
} clap_plugin_timer_support_t;

typedef struct clap_host_timer_support {
    // [main-thread] periodic; the host may lengthen very short periods but should grant 30 Hz
    bool(CLAP_ABI *register_timer)(const clap_host_t *host, uint32_t period_ms, clap_id *timer_id);
    // [main-thread]
    bool(CLAP_ABI *unregister_timer)(const clap_host_t *host, clap_id timer_id);
} clap_host_timer_support_t;

}  // extern "C"

inline constexpr char CLAP_EXT_TIMER_SUPPORT[] = "clap.timer-support";

static_assert(sizeof(clap_plugin_timer_support_t) == 8 && alignof(clap_plugin_timer_support_t) == 8);

static_assert(sizeof(clap_host_timer_support_t) == 16 && alignof(clap_host_timer_support_t) == 8);
static_assert(offsetof(clap_host_timer_support_t, register_timer) == 0);
static_assert(offsetof(clap_host_timer_support_t, unregister_timer) == 8);
