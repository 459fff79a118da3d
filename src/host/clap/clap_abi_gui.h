#pragma once

// CLAP 1.2.2 "clap.gui": embedding or floating the editor window.
// Embedded call order: is_api_supported, create, set_scale, can_resize, get_size or set_size,
// set_parent, show (then hide/show as needed), destroy. A host drag resize is adjust_size then set_size.

#include "host/clap/clap_abi_core.h"

extern "C" {

typedef void *clap_hwnd;
typedef void *clap_nsview;
typedef unsigned long clap_xwnd;  // an X11 window id, not a pointer; 4 bytes on Windows, which never uses it

typedef struct clap_window {
    const char *api;  // one of the CLAP_WINDOW_API_* strings
    union {
        clap_nsview cocoa;
        clap_xwnd x11;
        clap_hwnd win32;
        void *ptr;  // for window APIs defined outside CLAP
    };
} clap_window_t;

typedef struct clap_gui_resize_hints {
    bool can_resize_horizontally;
    bool can_resize_vertically;
    bool preserve_aspect_ratio;  // meaningful only when both directions can resize
    uint32_t aspect_ratio_width;
    uint32_t aspect_ratio_height;
} clap_gui_resize_hints_t;

// Sizes are physical pixels for win32, x11 and wayland, logical pixels for cocoa.
typedef struct clap_plugin_gui {
    // [main-thread]
    bool(CLAP_ABI *is_api_supported)(const clap_plugin_t *plugin, const char *api, bool is_floating);
    // [main-thread] stores a pointer to one of the CLAP_WINDOW_API_* constants, not a copy
    bool(CLAP_ABI *get_preferred_api)(const clap_plugin_t *plugin, const char **api, bool *is_floating);
    // [main-thread] allocates the GUI without showing it; api may be null or "" for a floating window
    bool(CLAP_ABI *create)(const clap_plugin_t *plugin, const char *api, bool is_floating);
    // [main-thread]
    void(CLAP_ABI *destroy)(const clap_plugin_t *plugin);
    // [main-thread] 2.0 means 200 %; false when ignored; never called for cocoa
    bool(CLAP_ABI *set_scale)(const clap_plugin_t *plugin, double scale);
    // [main-thread] only after create
    bool(CLAP_ABI *get_size)(const clap_plugin_t *plugin, uint32_t *width, uint32_t *height);
    // [main-thread & !floating]
    bool(CLAP_ABI *can_resize)(const clap_plugin_t *plugin);
    // [main-thread & !floating]
    bool(CLAP_ABI *get_resize_hints)(const clap_plugin_t *plugin, clap_gui_resize_hints_t *hints);
    // [main-thread & !floating] rounds to the nearest usable size without resizing
    bool(CLAP_ABI *adjust_size)(const clap_plugin_t *plugin, uint32_t *width, uint32_t *height);
    // [main-thread & !floating]
    bool(CLAP_ABI *set_size)(const clap_plugin_t *plugin, uint32_t width, uint32_t height);
    // [main-thread & !floating]
    bool(CLAP_ABI *set_parent)(const clap_plugin_t *plugin, const clap_window_t *window);
    // [main-thread & floating]
    bool(CLAP_ABI *set_transient)(const clap_plugin_t *plugin, const clap_window_t *window);
    // [main-thread & floating]
    void(CLAP_ABI *suggest_title)(const clap_plugin_t *plugin, const char *title);
    // [main-thread]
    bool(CLAP_ABI *show)(const clap_plugin_t *plugin);
    // [main-thread] keeps resources; paint timers are best paused while hidden
    bool(CLAP_ABI *hide)(const clap_plugin_t *plugin);
} clap_plugin_gui_t;

typedef struct clap_host_gui {
    // [thread-safe & !floating]
    void(CLAP_ABI *resize_hints_changed)(const clap_host_t *host);
    // [thread-safe & !floating] true means accepted and the host will not call set_size; off the
    // main thread true only means queued, and a later failure comes back as a reverting set_size
    bool(CLAP_ABI *request_resize)(const clap_host_t *host, uint32_t width, uint32_t height);
    // [thread-safe]
    bool(CLAP_ABI *request_show)(const clap_host_t *host);
    // [thread-safe]
    bool(CLAP_ABI *request_hide)(const clap_host_t *host);
    // [thread-safe] a floating window closed or the GUI connection was lost; was_destroyed
    // obliges the host to call gui->destroy
    void(CLAP_ABI *closed)(const clap_host_t *host, bool was_destroyed);
} clap_host_gui_t;

}  // extern "C"

inline constexpr char CLAP_EXT_GUI[] = "clap.gui";

inline constexpr char CLAP_WINDOW_API_WIN32[] = "win32";
inline constexpr char CLAP_WINDOW_API_COCOA[] = "cocoa";
inline constexpr char CLAP_WINDOW_API_X11[] = "x11";  // embedding follows the freedesktop XEmbed protocol
inline constexpr char CLAP_WINDOW_API_WAYLAND[] = "wayland";  // floating only: embedding is not supported

static_assert(sizeof(clap_window_t) == 16 && alignof(clap_window_t) == 8);
static_assert(offsetof(clap_window_t, api) == 0);
static_assert(offsetof(clap_window_t, cocoa) == 8);
static_assert(offsetof(clap_window_t, x11) == 8);
static_assert(offsetof(clap_window_t, win32) == 8);
static_assert(offsetof(clap_window_t, ptr) == 8);

static_assert(sizeof(clap_gui_resize_hints_t) == 12 && alignof(clap_gui_resize_hints_t) == 4);
static_assert(offsetof(clap_gui_resize_hints_t, can_resize_horizontally) == 0);
static_assert(offsetof(clap_gui_resize_hints_t, can_resize_vertically) == 1);
static_assert(offsetof(clap_gui_resize_hints_t, preserve_aspect_ratio) == 2);
static_assert(offsetof(clap_gui_resize_hints_t, aspect_ratio_width) == 4);
static_assert(offsetof(clap_gui_resize_hints_t, aspect_ratio_height) == 8);

static_assert(sizeof(clap_plugin_gui_t) == 120 && alignof(clap_plugin_gui_t) == 8);
static_assert(offsetof(clap_plugin_gui_t, is_api_supported) == 0);
static_assert(offsetof(clap_plugin_gui_t, get_preferred_api) == 8);
static_assert(offsetof(clap_plugin_gui_t, create) == 16);
static_assert(offsetof(clap_plugin_gui_t, destroy) == 24);
static_assert(offsetof(clap_plugin_gui_t, set_scale) == 32);
static_assert(offsetof(clap_plugin_gui_t, get_size) == 40);
static_assert(offsetof(clap_plugin_gui_t, can_resize) == 48);
static_assert(offsetof(clap_plugin_gui_t, get_resize_hints) == 56);
static_assert(offsetof(clap_plugin_gui_t, adjust_size) == 64);
static_assert(offsetof(clap_plugin_gui_t, set_size) == 72);
static_assert(offsetof(clap_plugin_gui_t, set_parent) == 80);
static_assert(offsetof(clap_plugin_gui_t, set_transient) == 88);
static_assert(offsetof(clap_plugin_gui_t, suggest_title) == 96);
static_assert(offsetof(clap_plugin_gui_t, show) == 104);
static_assert(offsetof(clap_plugin_gui_t, hide) == 112);

static_assert(sizeof(clap_host_gui_t) == 40 && alignof(clap_host_gui_t) == 8);
static_assert(offsetof(clap_host_gui_t, resize_hints_changed) == 0);
static_assert(offsetof(clap_host_gui_t, request_resize) == 8);
static_assert(offsetof(clap_host_gui_t, request_show) == 16);
static_assert(offsetof(clap_host_gui_t, request_hide) == 24);
static_assert(offsetof(clap_host_gui_t, closed) == 32);
