#pragma once

// Our own declarations of the CLAP 1.2.2 plug-in ABI: entry, factory, descriptor, plug-in and host.
// Layouts are for 64-bit targets; the static_asserts below pin every size and offset we rely on.

#include <cstddef>
#include <cstdint>

#if defined(_WIN32) || defined(__CYGWIN__)
#define CLAP_ABI __cdecl
#else
#define CLAP_ABI
#endif

#if defined(_WIN32)
#if defined(__GNUC__)
#define CLAP_EXPORT __attribute__((dllexport))
#else
#define CLAP_EXPORT __declspec(dllexport)
#endif
#elif defined(__GNUC__) || defined(__clang__)
#define CLAP_EXPORT __attribute__((visibility("default")))
#else
#define CLAP_EXPORT
#endif

extern "C" {

typedef uint32_t clap_id;

// Fixed point: beats or seconds multiplied by 2^31.
typedef int64_t clap_beattime;
typedef int64_t clap_sectime;

typedef int32_t clap_process_status;

typedef struct clap_version {
    uint32_t major;
    uint32_t minor;
    uint32_t revision;
} clap_version_t;

struct clap_process;
typedef struct clap_process clap_process_t;

typedef struct clap_plugin_descriptor {
    clap_version_t clap_version;
    const char *id;           // mandatory, non-blank, reverse-DNS
    const char *name;         // mandatory, non-blank
    const char *vendor;       // optional from here on; "" is friendlier to hosts than null
    const char *url;
    const char *manual_url;
    const char *support_url;
    const char *version;
    const char *description;
    const char *const *features;  // null-terminated
} clap_plugin_descriptor_t;

typedef struct clap_plugin {
    const clap_plugin_descriptor_t *desc;
    void *plugin_data;

    // [main-thread] false makes the host destroy the instance; host extensions may be queried from here on
    bool(CLAP_ABI *init)(const struct clap_plugin *plugin);
    // [main-thread & !active]
    void(CLAP_ABI *destroy)(const struct clap_plugin *plugin);
    // [main-thread & !active] may allocate; latency and ports stay fixed until deactivate
    bool(CLAP_ABI *activate)(const struct clap_plugin *plugin, double sample_rate, uint32_t min_frames_count,
                             uint32_t max_frames_count);
    // [main-thread & active]
    void(CLAP_ABI *deactivate)(const struct clap_plugin *plugin);
    // [audio-thread & active & !processing]
    bool(CLAP_ABI *start_processing)(const struct clap_plugin *plugin);
    // [audio-thread & active & processing]
    void(CLAP_ABI *stop_processing)(const struct clap_plugin *plugin);
    // [audio-thread & active] clears DSP state but keeps parameter values
    void(CLAP_ABI *reset)(const struct clap_plugin *plugin);
    // [audio-thread & active & processing] pointers inside *process are valid only during the call
    clap_process_status(CLAP_ABI *process)(const struct clap_plugin *plugin, const clap_process_t *process);
    // [thread-safe] never before init; the plug-in owns the returned table
    const void *(CLAP_ABI *get_extension)(const struct clap_plugin *plugin, const char *id);
    // [main-thread] the host's answer to request_callback
    void(CLAP_ABI *on_main_thread)(const struct clap_plugin *plugin);
} clap_plugin_t;

typedef struct clap_host {
    clap_version_t clap_version;
    void *host_data;
    const char *name;     // mandatory
    const char *vendor;
    const char *url;
    const char *version;  // mandatory

    // [thread-safe] only from plugin->init onwards, never inside create_plugin
    const void *(CLAP_ABI *get_extension)(const struct clap_host *host, const char *extension_id);
    // [thread-safe] asks for deactivate + activate; the host may delay it
    void(CLAP_ABI *request_restart)(const struct clap_host *host);
    // [thread-safe] asks the host to activate and start processing
    void(CLAP_ABI *request_process)(const struct clap_host *host);
    // [thread-safe] asks for a later on_main_thread
    void(CLAP_ABI *request_callback)(const struct clap_host *host);
} clap_host_t;

typedef struct clap_plugin_factory {
    // [thread-safe]
    uint32_t(CLAP_ABI *get_plugin_count)(const struct clap_plugin_factory *factory);
    // [thread-safe] null on error; the host does not free the result
    const clap_plugin_descriptor_t *(CLAP_ABI *get_plugin_descriptor)(const struct clap_plugin_factory *factory,
                                                                      uint32_t index);
    // [thread-safe] null on error; the plug-in must not call back into the host from here
    const clap_plugin_t *(CLAP_ABI *create_plugin)(const struct clap_plugin_factory *factory,
                                                   const clap_host_t *host, const char *plugin_id);
} clap_plugin_factory_t;

typedef struct clap_plugin_entry {
    clap_version_t clap_version;

    // [any thread, never concurrent with anything else in the module] may be called more than once,
    // so it must count; a false return means the host calls nothing else, not even deinit
    bool(CLAP_ABI *init)(const char *plugin_path);
    // [any thread, never concurrent with anything else in the module] one per successful init
    void(CLAP_ABI *deinit)(void);
    // [thread-safe] null for an unknown id; the caller does not free the result
    const void *(CLAP_ABI *get_factory)(const char *factory_id);
} clap_plugin_entry_t;

// A data symbol, not a function. Declaring it here gives the definition C linkage and default
// visibility even when the rest of the module is hidden.
CLAP_EXPORT extern const clap_plugin_entry_t clap_entry;

}  // extern "C"

inline constexpr clap_id CLAP_INVALID_ID = UINT32_MAX;
inline constexpr uint32_t CLAP_NAME_SIZE = 256;
inline constexpr uint32_t CLAP_PATH_SIZE = 1024;  // module and group paths, not file-system paths

inline constexpr int64_t CLAP_BEATTIME_FACTOR = int64_t{1} << 31;
inline constexpr int64_t CLAP_SECTIME_FACTOR = int64_t{1} << 31;

inline constexpr uint32_t CLAP_VERSION_MAJOR = 1;
inline constexpr uint32_t CLAP_VERSION_MINOR = 2;
inline constexpr uint32_t CLAP_VERSION_REVISION = 2;
inline constexpr clap_version_t CLAP_VERSION = {CLAP_VERSION_MAJOR, CLAP_VERSION_MINOR, CLAP_VERSION_REVISION};

// Every 0.x version was experimental and is incompatible.
constexpr bool clap_version_is_compatible(clap_version_t version) noexcept { return version.major >= 1; }

inline constexpr char CLAP_PLUGIN_FACTORY_ID[] = "clap.plugin-factory";

inline constexpr char CLAP_PLUGIN_FEATURE_AUDIO_EFFECT[] = "audio-effect";
inline constexpr char CLAP_PLUGIN_FEATURE_INSTRUMENT[] = "instrument";
inline constexpr char CLAP_PLUGIN_FEATURE_NOTE_EFFECT[] = "note-effect";
inline constexpr char CLAP_PLUGIN_FEATURE_NOTE_DETECTOR[] = "note-detector";
inline constexpr char CLAP_PLUGIN_FEATURE_ANALYZER[] = "analyzer";
inline constexpr char CLAP_PLUGIN_FEATURE_DISTORTION[] = "distortion";
inline constexpr char CLAP_PLUGIN_FEATURE_LIMITER[] = "limiter";
inline constexpr char CLAP_PLUGIN_FEATURE_COMPRESSOR[] = "compressor";
inline constexpr char CLAP_PLUGIN_FEATURE_UTILITY[] = "utility";
inline constexpr char CLAP_PLUGIN_FEATURE_MIXING[] = "mixing";
inline constexpr char CLAP_PLUGIN_FEATURE_MASTERING[] = "mastering";
inline constexpr char CLAP_PLUGIN_FEATURE_MONO[] = "mono";
inline constexpr char CLAP_PLUGIN_FEATURE_STEREO[] = "stereo";
inline constexpr char CLAP_PLUGIN_FEATURE_SURROUND[] = "surround";
inline constexpr char CLAP_PLUGIN_FEATURE_AMBISONIC[] = "ambisonic";

// The offsets below were measured on LP64/LLP64 targets; a 32-bit build would silently disagree.
static_assert(sizeof(void *) == 8, "the CLAP layouts here are declared for 64-bit targets");
static_assert(sizeof(bool) == 1);

static_assert(sizeof(clap_version_t) == 12 && alignof(clap_version_t) == 4);
static_assert(offsetof(clap_version_t, major) == 0);
static_assert(offsetof(clap_version_t, minor) == 4);
static_assert(offsetof(clap_version_t, revision) == 8);

static_assert(sizeof(clap_plugin_entry_t) == 40 && alignof(clap_plugin_entry_t) == 8);
static_assert(offsetof(clap_plugin_entry_t, clap_version) == 0);
static_assert(offsetof(clap_plugin_entry_t, init) == 16);
static_assert(offsetof(clap_plugin_entry_t, deinit) == 24);
static_assert(offsetof(clap_plugin_entry_t, get_factory) == 32);

static_assert(sizeof(clap_plugin_factory_t) == 24 && alignof(clap_plugin_factory_t) == 8);
static_assert(offsetof(clap_plugin_factory_t, get_plugin_count) == 0);
static_assert(offsetof(clap_plugin_factory_t, get_plugin_descriptor) == 8);
static_assert(offsetof(clap_plugin_factory_t, create_plugin) == 16);

static_assert(sizeof(clap_plugin_descriptor_t) == 88 && alignof(clap_plugin_descriptor_t) == 8);
static_assert(offsetof(clap_plugin_descriptor_t, clap_version) == 0);
static_assert(offsetof(clap_plugin_descriptor_t, id) == 16);
static_assert(offsetof(clap_plugin_descriptor_t, name) == 24);
static_assert(offsetof(clap_plugin_descriptor_t, vendor) == 32);
static_assert(offsetof(clap_plugin_descriptor_t, url) == 40);
static_assert(offsetof(clap_plugin_descriptor_t, manual_url) == 48);
static_assert(offsetof(clap_plugin_descriptor_t, support_url) == 56);
static_assert(offsetof(clap_plugin_descriptor_t, version) == 64);
static_assert(offsetof(clap_plugin_descriptor_t, description) == 72);
static_assert(offsetof(clap_plugin_descriptor_t, features) == 80);

static_assert(sizeof(clap_plugin_t) == 96 && alignof(clap_plugin_t) == 8);
static_assert(offsetof(clap_plugin_t, desc) == 0);
static_assert(offsetof(clap_plugin_t, plugin_data) == 8);
static_assert(offsetof(clap_plugin_t, init) == 16);
static_assert(offsetof(clap_plugin_t, destroy) == 24);
static_assert(offsetof(clap_plugin_t, activate) == 32);
static_assert(offsetof(clap_plugin_t, deactivate) == 40);
static_assert(offsetof(clap_plugin_t, start_processing) == 48);
static_assert(offsetof(clap_plugin_t, stop_processing) == 56);
static_assert(offsetof(clap_plugin_t, reset) == 64);
static_assert(offsetof(clap_plugin_t, process) == 72);
static_assert(offsetof(clap_plugin_t, get_extension) == 80);
static_assert(offsetof(clap_plugin_t, on_main_thread) == 88);

static_assert(sizeof(clap_host_t) == 88 && alignof(clap_host_t) == 8);
static_assert(offsetof(clap_host_t, clap_version) == 0);
static_assert(offsetof(clap_host_t, host_data) == 16);
static_assert(offsetof(clap_host_t, name) == 24);
static_assert(offsetof(clap_host_t, vendor) == 32);
static_assert(offsetof(clap_host_t, url) == 40);
static_assert(offsetof(clap_host_t, version) == 48);
static_assert(offsetof(clap_host_t, get_extension) == 56);
static_assert(offsetof(clap_host_t, request_restart) == 64);
static_assert(offsetof(clap_host_t, request_process) == 72);
static_assert(offsetof(clap_host_t, request_callback) == 80);
