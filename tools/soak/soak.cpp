// veltrane-soak: loads the built module the way a host does and pushes a long
// session through one CLAP instance as fast as it will go, with automation on
// every parameter, modulation, and a saved state written and loaded back at
// regular intervals. Reports the resident memory at intervals and fails when it
// keeps growing after the warm-up or when any output sample is not finite or
// exceeds the ceiling.
//
//   veltrane-soak [--minutes N] [--module PATH]

#include "host/clap/clap_abi_core.h"
#include "host/clap/clap_abi_events.h"
#include "host/clap/clap_abi_params.h"
#include "host/clap/clap_abi_process.h"
#include "host/clap/clap_abi_state.h"
#include "host/clap/clap_abi_thread_check.h"

#include <dlfcn.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr double sample_rate = 48000.0;
constexpr std::uint32_t block_frames = 512;
constexpr std::uint32_t param_ids[] = {3165055, 858542119, 1319065985};
constexpr double state_interval_seconds = 10.0;
constexpr double report_interval_seconds = 300.0;
// Growth of the resident set after the warm-up that still counts as flat:
// allocator noise, not a leak (one leaked state document per load would be
// hundreds of kilobytes over an hour).
constexpr long flat_tolerance_kib = 256;
constexpr float ceiling = 1.0f;

struct Memory {
    long rss_kib = 0;
    long peak_kib = 0;
};

Memory memory_now() {
    Memory m;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            m.rss_kib = std::strtol(line.c_str() + 6, nullptr, 10);
        } else if (line.rfind("VmHWM:", 0) == 0) {
            m.peak_kib = std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return m;
}

// A host on one thread: during process() it calls itself the audio thread, so
// the plug-in queues its notices; between blocks it is the main thread and
// runs them when asked.
struct SoakHost {
    clap_host_t host{};
    bool in_audio = false;
    bool callback_requested = false;

    static SoakHost& of(const clap_host_t* h) { return *static_cast<SoakHost*>(h->host_data); }

    SoakHost() {
        host.clap_version = CLAP_VERSION;
        host.host_data = this;
        host.name = "veltrane-soak";
        host.vendor = "veltrane";
        host.url = "";
        host.version = "1";
        host.get_extension = [](const clap_host_t*, const char* id) -> const void* {
            static const clap_host_params_t params = {
                [](const clap_host_t*, clap_param_rescan_flags) {},
                [](const clap_host_t*, clap_id, clap_param_clear_flags) {},
                [](const clap_host_t*) {},
            };
            static const clap_host_thread_check_t thread_check = {
                [](const clap_host_t* h) { return !of(h).in_audio; },
                [](const clap_host_t* h) { return of(h).in_audio; },
            };
            if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) {
                return &params;
            }
            if (std::strcmp(id, CLAP_EXT_THREAD_CHECK) == 0) {
                return &thread_check;
            }
            return nullptr;
        };
        host.request_restart = [](const clap_host_t*) {};
        host.request_process = [](const clap_host_t*) {};
        host.request_callback = [](const clap_host_t* h) { of(h).callback_requested = true; };
    }
};

class Events {
public:
    void clear() { events_.clear(); }
    void value(std::uint32_t time, std::uint32_t id, double v) {
        Event e{};
        e.value.header = {sizeof(clap_event_param_value_t), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
        e.value.param_id = id;
        e.value.note_id = e.value.port_index = e.value.channel = e.value.key = -1;
        e.value.value = v;
        events_.push_back(e);
    }
    void mod(std::uint32_t time, std::uint32_t id, double amount) {
        Event e{};
        e.mod.header = {sizeof(clap_event_param_mod_t), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_MOD, 0};
        e.mod.param_id = id;
        e.mod.note_id = e.mod.port_index = e.mod.channel = e.mod.key = -1;
        e.mod.amount = amount;
        events_.push_back(e);
    }
    const clap_input_events_t* list() const { return &list_; }

private:
    union Event {
        clap_event_param_value_t value;
        clap_event_param_mod_t mod;
    };
    std::vector<Event> events_;
    clap_input_events_t list_{this, size, get};
    static uint32_t size(const clap_input_events_t* l) {
        return static_cast<uint32_t>(static_cast<const Events*>(l->ctx)->events_.size());
    }
    static const clap_event_header_t* get(const clap_input_events_t* l, uint32_t i) {
        return &static_cast<const Events*>(l->ctx)->events_[i].value.header;
    }
};

struct Bytes {
    std::vector<std::uint8_t> data;
    std::size_t read_pos = 0;
    clap_ostream_t out{this, [](const clap_ostream_t* s, const void* b, uint64_t n) -> int64_t {
                           auto* self = static_cast<Bytes*>(s->ctx);
                           const auto* p = static_cast<const std::uint8_t*>(b);
                           self->data.insert(self->data.end(), p, p + n);
                           return static_cast<int64_t>(n);
                       }};
    clap_istream_t in{this, [](const clap_istream_t* s, void* b, uint64_t n) -> int64_t {
                          auto* self = static_cast<Bytes*>(s->ctx);
                          const std::size_t k = std::min<std::size_t>(n, self->data.size() - self->read_pos);
                          std::memcpy(b, self->data.data() + self->read_pos, k);
                          self->read_pos += k;
                          return static_cast<int64_t>(k);
                      }};
};

int fail(const std::string& message) {
    std::fprintf(stderr, "veltrane-soak: %s\n", message.c_str());
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    double minutes = 60.0;
    std::string module = VELTRANE_SOAK_MODULE;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--minutes" && i + 1 < argc) {
            minutes = std::atof(argv[++i]);
        } else if (arg == "--module" && i + 1 < argc) {
            module = argv[++i];
        } else {
            return fail("usage: veltrane-soak [--minutes N] [--module PATH]");
        }
    }
    ::setenv("VELTRANE_LOG", "error", 0);

    void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        return fail(std::string("cannot load the module: ") + ::dlerror());
    }
    const auto* entry = static_cast<const clap_plugin_entry_t*>(::dlsym(handle, "clap_entry"));
    if (entry == nullptr || !entry->init(module.c_str())) {
        return fail("the module has no working clap_entry");
    }
    const auto* factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    SoakHost host;
    const clap_plugin_t* plugin = factory->create_plugin(factory, &host.host, "org.veltrane.veltrane");
    if (plugin == nullptr || !plugin->init(plugin) || !plugin->activate(plugin, sample_rate, 1, block_frames)) {
        return fail("cannot create and activate an instance");
    }
    const auto* state = static_cast<const clap_plugin_state_t*>(plugin->get_extension(plugin, CLAP_EXT_STATE));

    std::vector<float> left(block_frames);
    std::vector<float> right(block_frames);
    float* channels[2] = {left.data(), right.data()};
    clap_audio_buffer_t buffer{};
    buffer.data32 = channels;
    buffer.channel_count = 2;
    Events events;
    clap_process_t process{};
    process.frames_count = block_frames;
    process.audio_inputs = &buffer;
    process.audio_outputs = &buffer;
    process.audio_inputs_count = 1;
    process.audio_outputs_count = 1;
    process.in_events = events.list();

    const auto total_frames = static_cast<std::uint64_t>(minutes * 60.0 * sample_rate);
    const auto state_every = static_cast<std::uint64_t>(state_interval_seconds * sample_rate);
    const auto report_every = static_cast<std::uint64_t>(report_interval_seconds * sample_rate);
    const std::uint64_t warm_up = std::min<std::uint64_t>(report_every, total_frames / 10);
    std::uint64_t next_state = state_every;
    std::uint64_t next_report = report_every;
    bool warmed_up = false;
    Memory after_warm_up;
    std::uint64_t bad_samples = 0;
    std::uint64_t state_loads = 0;
    double phase = 0.0;
    const auto started = std::chrono::steady_clock::now();

    std::printf("%8s %12s %12s\n", "audio", "VmRSS KiB", "VmHWM KiB");
    const Memory at_start = memory_now();
    std::printf("%7.0fs %12ld %12ld\n", 0.0, at_start.rss_kib, at_start.peak_kib);
    (void)plugin->start_processing(plugin);
    for (std::uint64_t frame = 0; frame < total_frames; frame += block_frames) {
        // A slow sweep through every parameter, several changes per block, and
        // a modulation on the softness.
        events.clear();
        for (std::uint32_t t = 0; t < block_frames; t += 128) {
            const double x = static_cast<double>(frame + t) / sample_rate;
            events.value(t, param_ids[0], 0.5 + 0.5 * std::sin(x * 0.7));
            if (t == block_frames / 2) {
                events.mod(t, param_ids[2], 0.1 * std::sin(x));
            }
            events.value(t + 32, param_ids[1], 0.5 + 0.5 * std::sin(x * 0.31));
            events.value(t + 64, param_ids[2], 0.5 + 0.5 * std::sin(x * 0.13));
        }
        for (std::uint32_t i = 0; i < block_frames; ++i) {
            phase += 2.0 * M_PI * 110.0 / sample_rate;
            left[i] = static_cast<float>(1.5 * std::sin(phase));
            right[i] = static_cast<float>(0.8 * std::sin(phase * 1.01));
        }
        process.steady_time = static_cast<int64_t>(frame);
        host.in_audio = true;
        const clap_process_status status = plugin->process(plugin, &process);
        host.in_audio = false;
        if (status == CLAP_PROCESS_ERROR) {
            return fail("process returned an error");
        }
        for (std::uint32_t i = 0; i < block_frames; ++i) {
            if (!std::isfinite(left[i]) || !std::isfinite(right[i]) || std::fabs(left[i]) > ceiling ||
                std::fabs(right[i]) > ceiling) {
                ++bad_samples;
            }
        }
        if (host.callback_requested) {
            host.callback_requested = false;
            plugin->on_main_thread(plugin);
        }
        if (frame + block_frames >= next_state) {
            next_state += state_every;
            Bytes bytes;
            if (!state->save(plugin, &bytes.out) || !state->load(plugin, &bytes.in)) {
                return fail("a state save or load failed");
            }
            ++state_loads;
            plugin->on_main_thread(plugin);
        }
        if (!warmed_up && frame + block_frames >= warm_up) {
            warmed_up = true;
            after_warm_up = memory_now();
        }
        if (frame + block_frames >= next_report) {
            next_report += report_every;
            const Memory m = memory_now();
            std::printf("%7.0fs %12ld %12ld\n", static_cast<double>(frame + block_frames) / sample_rate, m.rss_kib,
                        m.peak_kib);
            std::fflush(stdout);
        }
    }
    plugin->stop_processing(plugin);
    const Memory at_end = memory_now();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    plugin->deactivate(plugin);
    plugin->destroy(plugin);
    entry->deinit();

    const long growth = at_end.rss_kib - after_warm_up.rss_kib;
    const long peak_growth = at_end.peak_kib - after_warm_up.peak_kib;
    const bool flat = growth <= flat_tolerance_kib && peak_growth <= flat_tolerance_kib;
    std::printf("\n%.1f minutes of audio at %.0f Hz in %.1f s (%.0fx real time), %llu state loads\n", minutes,
                sample_rate, wall, minutes * 60.0 / wall, static_cast<unsigned long long>(state_loads));
    std::printf("after warm-up: VmRSS %ld KiB, VmHWM %ld KiB; at the end: VmRSS %ld KiB, VmHWM %ld KiB\n",
                after_warm_up.rss_kib, after_warm_up.peak_kib, at_end.rss_kib, at_end.peak_kib);
    std::printf("memory %s (VmRSS %+ld KiB, VmHWM %+ld KiB since warm-up); %llu bad samples\n",
                flat ? "flat" : "GREW", growth, peak_growth, static_cast<unsigned long long>(bad_samples));
    return flat && bad_samples == 0 ? 0 : 1;
}
