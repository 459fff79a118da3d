#pragma once

// CLAP 1.2.2 "clap.state" and the byte streams it saves to and loads from.

#include "host/clap/clap_abi_core.h"

extern "C" {

// Streams may move fewer bytes than asked, so callers read and write in a loop.
typedef struct clap_istream {
    void *ctx;
    // bytes read; 0 at end of stream, -1 on error
    int64_t(CLAP_ABI *read)(const struct clap_istream *stream, void *buffer, uint64_t size);
} clap_istream_t;

typedef struct clap_ostream {
    void *ctx;
    // bytes written; -1 on error
    int64_t(CLAP_ABI *write)(const struct clap_ostream *stream, const void *buffer, uint64_t size);
} clap_ostream_t;

typedef struct clap_plugin_state {
    // [main-thread]
    bool(CLAP_ABI *save)(const clap_plugin_t *plugin, const clap_ostream_t *stream);
    // [main-thread]
    bool(CLAP_ABI *load)(const clap_plugin_t *plugin, const clap_istream_t *stream);
} clap_plugin_state_t;

typedef struct clap_host_state {
    // [main-thread] parameter value changes already imply a dirty state
    void(CLAP_ABI *mark_dirty)(const clap_host_t *host);
} clap_host_state_t;

}  // extern "C"

inline constexpr char CLAP_EXT_STATE[] = "clap.state";

static_assert(sizeof(clap_istream_t) == 16 && alignof(clap_istream_t) == 8);
static_assert(offsetof(clap_istream_t, ctx) == 0);
static_assert(offsetof(clap_istream_t, read) == 8);

static_assert(sizeof(clap_ostream_t) == 16 && alignof(clap_ostream_t) == 8);
static_assert(offsetof(clap_ostream_t, ctx) == 0);
static_assert(offsetof(clap_ostream_t, write) == 8);

static_assert(sizeof(clap_plugin_state_t) == 16 && alignof(clap_plugin_state_t) == 8);
static_assert(offsetof(clap_plugin_state_t, save) == 0);
static_assert(offsetof(clap_plugin_state_t, load) == 8);

static_assert(sizeof(clap_host_state_t) == 8 && alignof(clap_host_state_t) == 8);
