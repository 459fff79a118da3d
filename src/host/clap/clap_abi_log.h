/*
 * Declares the one-function table through which a plug-in hands the host a severity and a message,
 * plus the severity codes passed with it.
 */
#pragma once

// CLAP 1.2.2 "clap.log": the host's diagnostic log. Host side only.

#include "host/clap/clap_abi_core.h"

extern "C" {

typedef int32_t clap_log_severity;

typedef struct clap_host_log {
    // [thread-safe]
    void(CLAP_ABI *log)(const clap_host_t *host, clap_log_severity severity, const char *msg);
} clap_host_log_t;

}  // extern "C"

inline constexpr char CLAP_EXT_LOG[] = "clap.log";

inline constexpr clap_log_severity CLAP_LOG_DEBUG = 0;
inline constexpr clap_log_severity CLAP_LOG_INFO = 1;
inline constexpr clap_log_severity CLAP_LOG_WARNING = 2;
inline constexpr clap_log_severity CLAP_LOG_ERROR = 3;
inline constexpr clap_log_severity CLAP_LOG_FATAL = 4;
// Numerically above FATAL, so a filter such as severity >= 3 also lets through both misbehaving
// codes.
inline constexpr clap_log_severity CLAP_LOG_HOST_MISBEHAVING = 5;
inline constexpr clap_log_severity CLAP_LOG_PLUGIN_MISBEHAVING = 6;

static_assert(sizeof(clap_host_log_t) == 8 && alignof(clap_host_log_t) == 8);
