/*
 * Describes how a plug-in offers its parameters to a controller in fixed-size pages. The host asks
 * for the count, then has get fill one page per index. Each page refers to parameters by the ids
 * from the params extension, not by index. Through the host table the plug-in reports that its
 * pages changed or suggests one by page_id.
 */
#pragma once

// CLAP 1.2.2 "clap.remote-controls/2": pages of eight parameters for hardware controllers.

#include "host/clap/clap_abi_core.h"

// Part of the binary layout: the id array takes 8 * 4 = 32 bytes, so another value would move
// is_for_preset and fail the checks below.
inline constexpr uint32_t CLAP_REMOTE_CONTROLS_COUNT = 8;

extern "C" {

typedef struct clap_remote_controls_page {
    char section_name[CLAP_NAME_SIZE];
    clap_id page_id;
    char page_name[CLAP_NAME_SIZE];
    clap_id param_ids[CLAP_REMOTE_CONTROLS_COUNT];
    bool is_for_preset;  // the page belongs to the current preset
} clap_remote_controls_page_t;

typedef struct clap_plugin_remote_controls {
    // [main-thread]
    uint32_t(CLAP_ABI *count)(const clap_plugin_t *plugin);
    // [main-thread]
    bool(CLAP_ABI *get)(const clap_plugin_t *plugin, uint32_t page_index, clap_remote_controls_page_t *page);
} clap_plugin_remote_controls_t;

typedef struct clap_host_remote_controls {
    // [main-thread]
    void(CLAP_ABI *changed)(const clap_host_t *host);
    // [main-thread]
    void(CLAP_ABI *suggest_page)(const clap_host_t *host, clap_id page_id);
} clap_host_remote_controls_t;

}  // extern "C"

// Older hosts know only the compat id; it names the same table, so get_extension answers both.
inline constexpr char CLAP_EXT_REMOTE_CONTROLS[] = "clap.remote-controls/2";
inline constexpr char CLAP_EXT_REMOTE_CONTROLS_COMPAT[] = "clap.remote-controls.draft/2";

// The flag at 548 ends at 549, and 4-byte alignment pads the struct to 552. No pointers or doubles
// are inside, hence alignment 4 rather than 8.
static_assert(sizeof(clap_remote_controls_page_t) == 552 && alignof(clap_remote_controls_page_t) == 4);
static_assert(offsetof(clap_remote_controls_page_t, section_name) == 0);
static_assert(offsetof(clap_remote_controls_page_t, page_id) == 256);
static_assert(offsetof(clap_remote_controls_page_t, page_name) == 260);
static_assert(offsetof(clap_remote_controls_page_t, param_ids) == 516);
static_assert(offsetof(clap_remote_controls_page_t, is_for_preset) == 548);

static_assert(sizeof(clap_plugin_remote_controls_t) == 16 && alignof(clap_plugin_remote_controls_t) == 8);
static_assert(offsetof(clap_plugin_remote_controls_t, count) == 0);
static_assert(offsetof(clap_plugin_remote_controls_t, get) == 8);

static_assert(sizeof(clap_host_remote_controls_t) == 16 && alignof(clap_host_remote_controls_t) == 8);
static_assert(offsetof(clap_host_remote_controls_t, changed) == 0);
static_assert(offsetof(clap_host_remote_controls_t, suggest_page) == 8);
