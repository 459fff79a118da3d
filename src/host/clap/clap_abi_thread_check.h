#pragma once

// CLAP 1.2.2 "clap.thread-check": the host says which of its threads the caller is on. Host side only.

#include "host/clap/clap_abi_core.h"

extern "C" {

typedef struct clap_host_thread_check {
    // [thread-safe]
    bool(CLAP_ABI *is_main_thread)(const clap_host_t *host);
    // [thread-safe]
    bool(CLAP_ABI *is_audio_thread)(const clap_host_t *host);
} clap_host_thread_check_t;

}  // extern "C"

inline constexpr char CLAP_EXT_THREAD_CHECK[] = "clap.thread-check";

static_assert(sizeof(clap_host_thread_check_t) == 16 && alignof(clap_host_thread_check_t) == 8);
static_assert(offsetof(clap_host_thread_check_t, is_main_thread) == 0);
static_assert(offsetof(clap_host_thread_check_t, is_audio_thread) == 8);
