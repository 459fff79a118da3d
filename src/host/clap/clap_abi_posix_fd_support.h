#pragma once

// CLAP 1.2.2 "clap.posix-fd-support": plug-in file descriptors watched by the host's poll loop,
// so their I/O is handled on the main thread.

#include "host/clap/clap_abi_core.h"

extern "C" {

// The same mask registers interest and reports what happened.
typedef uint32_t clap_posix_fd_flags_t;

typedef struct clap_plugin_posix_fd_support {
    // [main-thread] level-triggered: a writable fd keeps firing until WRITE is removed with modify_fd
    void(CLAP_ABI *on_fd)(const clap_plugin_t *plugin, int fd, clap_posix_fd_flags_t flags);
} clap_plugin_posix_fd_support_t;

typedef struct clap_host_posix_fd_support {
    // [main-thread]
    bool(CLAP_ABI *register_fd)(const clap_host_t *host, int fd, clap_posix_fd_flags_t flags);
    // [main-thread]
    bool(CLAP_ABI *modify_fd)(const clap_host_t *host, int fd, clap_posix_fd_flags_t flags);
    // [main-thread]
    bool(CLAP_ABI *unregister_fd)(const clap_host_t *host, int fd);
} clap_host_posix_fd_support_t;

}  // extern "C"

inline constexpr char CLAP_EXT_POSIX_FD_SUPPORT[] = "clap.posix-fd-support";

inline constexpr clap_posix_fd_flags_t CLAP_POSIX_FD_READ = 1u << 0;
inline constexpr clap_posix_fd_flags_t CLAP_POSIX_FD_WRITE = 1u << 1;
inline constexpr clap_posix_fd_flags_t CLAP_POSIX_FD_ERROR = 1u << 2;

static_assert(sizeof(clap_plugin_posix_fd_support_t) == 8 && alignof(clap_plugin_posix_fd_support_t) == 8);

static_assert(sizeof(clap_host_posix_fd_support_t) == 24 && alignof(clap_host_posix_fd_support_t) == 8);
static_assert(offsetof(clap_host_posix_fd_support_t, register_fd) == 0);
static_assert(offsetof(clap_host_posix_fd_support_t, modify_fd) == 8);
static_assert(offsetof(clap_host_posix_fd_support_t, unregister_fd) == 16);
