#pragma once

// CLAP 1.2.2 "clap.latency". Latency may only change inside activate; an active plug-in whose
// latency changes asks for host->request_restart instead.

#include "host/clap/clap_abi_core.h"

extern "C" {

typedef struct clap_plugin_latency {
    // [main-thread & (being-activated | active)] in samples
    uint32_t(CLAP_ABI *get)(const clap_plugin_t *plugin);
} clap_plugin_latency_t;

typedef struct clap_host_latency {
    // [main-thread & being-activated]
    void(CLAP_ABI *changed)(const clap_host_t *host);
} clap_host_latency_t;

}  // extern "C"

inline constexpr char CLAP_EXT_LATENCY[] = "clap.latency";

static_assert(sizeof(clap_plugin_latency_t) == 8 && alignof(clap_plugin_latency_t) == 8);
static_assert(sizeof(clap_host_latency_t) == 8 && alignof(clap_host_latency_t) == 8);
