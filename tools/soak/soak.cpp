// veltrane-soak: loads the built module the way a host does and pushes a long
// session through one CLAP instance and then one VST3 instance, each as fast as
// it will go, with automation on every parameter and a saved state written and
// loaded back at regular intervals. Reports the resident memory at intervals
// and fails when it keeps growing after the warm-up or when any output sample
// is not finite or exceeds the ceiling.
//
//   veltrane-soak [--minutes N] [--module PATH] [--format clap|vst3|both]

#include "host/clap/clap_abi_core.h"
#include "host/clap/clap_abi_events.h"
#include "host/clap/clap_abi_params.h"
#include "host/clap/clap_abi_process.h"
#include "host/clap/clap_abi_state.h"
#include "host/clap/clap_abi_thread_check.h"
#include "host/vst3/vst3_abi_component.h"
#include "host/vst3/vst3_abi_factory.h"
#include "host/vst3/vst3_abi_param_changes.h"
#include "host/vst3/vst3_abi_processor.h"
#include "host/vst3/vst3_abi_stream.h"

#include <dlfcn.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Runs a shared library's audio effect over synthetic audio and turns memory growth and output
// range into an exit status. One dlopen handle is passed to a CLAP routine and then a VST3
// routine, each of which creates and activates an instance and wraps it in a Session of callbacks.
// One loop drives either Session: it fills a block with automation and sine input, has it
// processed in place, checks the result, gives the host its idle turn and periodically reloads
// state. Setup has to finish before that loop starts, and teardown runs in reverse order after it.
// Everything stays on one thread, and the host objects are locals that must outlive the calls that
// use them.
constexpr double sample_rate = 48000.0;
// Keep this a multiple of 128. automation() steps by 128 and places changes up to 64 frames after
// each step, so at 512 the last position is 448, still inside the block.
constexpr std::uint32_t block_frames = 512;
// The order matters: automation() gives each index its own sweep speed, the CLAP session modulates
// index 2, and the VST3 queues take their ids by index.
constexpr std::uint32_t param_ids[] = {3165055, 858542119, 1319065985};
// In frames this is 480,000, so a 60-minute run makes 360 reloads per format.
constexpr double state_interval_seconds = 10.0;
constexpr double report_interval_seconds = 300.0;
// Growth of the resident set after the warm-up that still counts as flat:
// allocator noise, not a leak (one leaked state document per load would be
// hundreds of kilobytes over an hour).
constexpr long flat_tolerance_kib = 256;
// The left input peaks at 1.5, so an effect that merely passed its input through would be counted
// as bad. A sample of exactly 1.0 is accepted.
constexpr float ceiling = 1.0f;

// Resident size now and its high-water mark. The peak also shows a spike that was given back
// before the next reading.
struct Memory {
    long rss_kib = 0;
    long peak_kib = 0;
};

// Reads the kernel's per-process status text, so it is specific to Linux. Both values stay 0 if
// the file cannot be opened.
Memory memory_now() {
    Memory m;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            // Six characters skip the label; strtol then skips the padding and stops at the unit,
            // so "VmRSS:   5120 kB" gives 5120.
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
    // The plug-in keeps the address of this struct and host_data points back at the SoakHost, so
    // the object must not be copied or moved once constructed.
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
        // Offers two extensions and answers null for any other id. The tables are static because
        // the plug-in may hold the returned pointers for as long as it lives.
        host.get_extension = [](const clap_host_t*, const char* id) -> const void* {
            static const clap_host_params_t params = {
                [](const clap_host_t*, clap_param_rescan_flags) {},
                [](const clap_host_t*, clap_id, clap_param_clear_flags) {},
                [](const clap_host_t*) {},
            };
            // Exactly one of the two answers is true at a time, decided by in_audio alone, since
            // both roles share one real thread.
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
        // Only records the request. Calling the plug-in from here would re-enter it, possibly in
        // the middle of process(); the session's idle step does the call later.
        host.request_callback = [](const clap_host_t* h) { of(h).callback_requested = true; };
    }
};

// A reusable CLAP input event list. Callers clear it, append events in ascending time and pass
// list() to the plug-in. list_ holds this object's own address, so a copy would still read the
// original's events.
class Events {
public:
    // Keeps the vector's capacity, so after the first blocks the list stops allocating and does
    // not disturb the memory readings.
    void clear() { events_.clear(); }
    void value(std::uint32_t time, std::uint32_t id, double v) {
        Event e{};
        // The header carries the size of the concrete event, not of the union slot it is stored
        // in.
        e.value.header = {sizeof(clap_event_param_value_t), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
        e.value.param_id = id;
        // -1 is CLAP's wildcard: the change addresses the parameter as a whole, not one note,
        // port, channel or key.
        e.value.note_id = e.value.port_index = e.value.channel = e.value.key = -1;
        e.value.value = v;
        events_.push_back(e);
    }
    // A modulation is an offset laid over the parameter's value; it does not replace the value set
    // by value().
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
    // Both event structs begin with the same header, so get() can read it through either member,
    // and the plug-in tells them apart by the header's type.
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
        // The pointer leads into the vector and is valid until the next append or clear, so the
        // list must not change while process() runs.
        return &static_cast<const Events*>(l->ctx)->events_[i].value.header;
    }
};

// An in-memory file with a CLAP writer and reader over the same data. Writes append and reads
// advance read_pos separately, so a save can be followed by a load without rewinding. Both streams
// point at this object, so it must stay where it was built.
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
                          // Limits the read to what is left: with 100 bytes stored and 90 read, a
                          // request for 32 returns 10, and the next returns 0, which marks the
                          // end.
                          const std::size_t k = std::min<std::size_t>(n, self->data.size() - self->read_pos);
                          std::memcpy(b, self->data.data() + self->read_pos, k);
                          self->read_pos += k;
                          return static_cast<int64_t>(k);
                      }};
};

// The 2 is main's exit status for bad usage or a module that will not load. The soak functions
// compare it with 0 merely to print and return false in one statement, which ends as exit status
// 1.
int fail(const std::string& message) {
    std::fprintf(stderr, "veltrane-soak: %s\n", message.c_str());
    return 2;
}

// The automation both formats receive: a slow sweep through every
// parameter, several changes per block, as (position, id, normalized value).
struct Change {
    std::uint32_t position;
    std::uint32_t id;
    double value;
};

// Produces 12 changes per block, at 0, 32, 64, 128, 160 and so on, already in the ascending order
// that both formats' event lists need. The time comes from the absolute frame, so the sweeps run
// on smoothly across blocks.
void automation(std::uint64_t frame, std::vector<Change>& out) {
    out.clear();
    for (std::uint32_t t = 0; t < block_frames; t += 128) {
        const double x = static_cast<double>(frame + t) / sample_rate;
        // The sine is scaled into 0 to 1. At 0.7 radians per second a sweep takes about 9 seconds,
        // against about 20 and 48 for the other two, so the combination of values keeps shifting.
        out.push_back({t, param_ids[0], 0.5 + 0.5 * std::sin(x * 0.7)});
        out.push_back({t + 32, param_ids[1], 0.5 + 0.5 * std::sin(x * 0.31)});
        out.push_back({t + 64, param_ids[2], 0.5 + 0.5 * std::sin(x * 0.13)});
    }
}

// One format's instance as the driver sees it. `process` runs one block in
// place with the given changes; `reload` saves the state and loads it back.
struct Session {
    // The two buffers hold block_frames samples of input on entry and the output on return. False
    // makes drive() abandon the run.
    std::function<bool(const std::vector<Change>&, float*, float*)> process;
    std::function<bool()> reload;
    std::function<void()> idle; // the host's main-thread turn between blocks
};

struct Outcome {
    // Starts false so that a run abandoned early counts as failed without further marking.
    bool flat = false;
    // Counts frames: one where both channels are bad adds 1, not 2.
    std::uint64_t bad_samples = 0;
};

// Runs the whole session for one format and judges it. Within a block the order is process, check,
// idle, reload, then the memory readings, so a reading taken in the same block as a reload
// includes its cost.
Outcome drive(const char* format, double minutes, Session& session) {
    std::vector<float> left(block_frames);
    std::vector<float> right(block_frames);
    std::vector<Change> changes;
    const auto total_frames = static_cast<std::uint64_t>(minutes * 60.0 * sample_rate);
    const auto state_every = static_cast<std::uint64_t>(state_interval_seconds * sample_rate);
    const auto report_every = static_cast<std::uint64_t>(report_interval_seconds * sample_rate);
    // The shorter of 300 seconds and a tenth of the run: 60 minutes gives 300 seconds, 10 minutes
    // gives 60. Short runs thus still have most of their length measured.
    const std::uint64_t warm_up = std::min<std::uint64_t>(report_every, total_frames / 10);
    std::uint64_t next_state = state_every;
    std::uint64_t next_report = report_every;
    bool warmed_up = false;
    Memory after_warm_up = memory_now();
    Outcome outcome;
    std::uint64_t state_loads = 0;
    double phase = 0.0;
    const auto started = std::chrono::steady_clock::now();

    std::printf("== %s\n%8s %12s %12s\n", format, "audio", "VmRSS KiB", "VmHWM KiB");
    const Memory at_start = memory_now();
    std::printf("%7.0fs %12ld %12ld\n", 0.0, at_start.rss_kib, at_start.peak_kib);
    // Works in whole blocks, so the last one may run past total_frames: 0.01 minutes is 28,800
    // frames, or 56.25 blocks, and 57 are processed.
    for (std::uint64_t frame = 0; frame < total_frames; frame += block_frames) {
        automation(frame, changes);
        for (std::uint32_t i = 0; i < block_frames; ++i) {
            // The phase carries over from block to block, so the 110 Hz tone has no clicks at
            // block edges. The right channel runs 1% faster, which makes the two channels drift in
            // and out of step.
            phase += 2.0 * M_PI * 110.0 / sample_rate;
            left[i] = static_cast<float>(1.5 * std::sin(phase));
            right[i] = static_cast<float>(0.8 * std::sin(phase * 1.01));
        }
        if (!session.process(changes, left.data(), right.data())) {
            std::fprintf(stderr, "veltrane-soak: %s: a processing call failed\n", format);
            return outcome;
        }
        for (std::uint32_t i = 0; i < block_frames; ++i) {
            // The finite test is needed beside the ceiling test because every comparison with NaN
            // is false and would let it through.
            if (!std::isfinite(left[i]) || !std::isfinite(right[i]) || std::fabs(left[i]) > ceiling ||
                std::fabs(right[i]) > ceiling) {
                ++outcome.bad_samples;
            }
        }
        session.idle();
        if (frame + block_frames >= next_state) {
            // Advances by the interval and not from the current frame, so rounding to blocks does
            // not add up: the first reload comes at frame 480,256, the second at exactly 960,000.
            next_state += state_every;
            if (!session.reload()) {
                std::fprintf(stderr, "veltrane-soak: %s: a state save or load failed\n", format);
                return outcome;
            }
            ++state_loads;
        }
        if (!warmed_up && frame + block_frames >= warm_up) {
            warmed_up = true;
            // Replaces the reading taken before the loop, so one-time allocations made while
            // settling in are not counted as growth.
            after_warm_up = memory_now();
        }
        if (frame + block_frames >= next_report) {
            next_report += report_every;
            const Memory m = memory_now();
            std::printf("%7.0fs %12ld %12ld\n", static_cast<double>(frame + block_frames) / sample_rate, m.rss_kib,
                        m.peak_kib);
            // Without the flush, progress rows would sit in the buffer when output goes to a file
            // or pipe.
            std::fflush(stdout);
        }
    }
    const Memory at_end = memory_now();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const long growth = at_end.rss_kib - after_warm_up.rss_kib;
    const long peak_growth = at_end.peak_kib - after_warm_up.peak_kib;
    // Both figures must stay within the tolerance: resident size shows memory still held at the
    // end, the peak shows a later spike that was released. Shrinking gives a negative growth and
    // passes.
    outcome.flat = growth <= flat_tolerance_kib && peak_growth <= flat_tolerance_kib;
    std::printf("%.1f minutes of audio at %.0f Hz in %.1f s (%.0fx real time), %llu state loads\n", minutes,
                sample_rate, wall, minutes * 60.0 / wall, static_cast<unsigned long long>(state_loads));
    std::printf("after warm-up: VmRSS %ld KiB, VmHWM %ld KiB; at the end: VmRSS %ld KiB, VmHWM %ld KiB\n",
                after_warm_up.rss_kib, after_warm_up.peak_kib, at_end.rss_kib, at_end.peak_kib);
    std::printf("%s memory %s (VmRSS %+ld KiB, VmHWM %+ld KiB since warm-up); %llu bad samples\n\n", format,
                outcome.flat ? "flat" : "GREW", growth, peak_growth,
                static_cast<unsigned long long>(outcome.bad_samples));
    return outcome;
}

bool soak_clap(void* handle, const std::string& module, double minutes) {
    // clap_entry is an exported struct, not a function, so the symbol's address is used directly.
    // Its init has to succeed before a factory is requested.
    const auto* entry = static_cast<const clap_plugin_entry_t*>(::dlsym(handle, "clap_entry"));
    if (entry == nullptr || !entry->init(module.c_str())) {
        return fail("the module has no working clap_entry") == 0;
    }
    const auto* factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    SoakHost host;
    const clap_plugin_t* plugin = factory->create_plugin(factory, &host.host, "org.veltrane.veltrane");
    // The checks run left to right and stop at the first failure, which keeps the order create,
    // init, activate. Activation promises blocks of 1 to 512 frames.
    if (plugin == nullptr || !plugin->init(plugin) || !plugin->activate(plugin, sample_rate, 1, block_frames)) {
        return fail("cannot create and activate a CLAP instance") == 0;
    }
    const auto* state = static_cast<const clap_plugin_state_t*>(plugin->get_extension(plugin, CLAP_EXT_STATE));

    float* channels[2] = {nullptr, nullptr};
    clap_audio_buffer_t buffer{};
    buffer.data32 = channels;
    buffer.channel_count = 2;
    Events events;
    clap_process_t process{};
    process.frames_count = block_frames;
    // Input and output name the same buffer, which is what makes processing in place.
    process.audio_inputs = &buffer;
    process.audio_outputs = &buffer;
    process.audio_inputs_count = 1;
    process.audio_outputs_count = 1;
    process.in_events = events.list();
    // Frames processed so far. It is the plug-in's steady clock and the modulation's time base,
    // and a state reload does not reset it.
    std::int64_t steady = 0;

    Session session;
    session.process = [&](const std::vector<Change>& changes, float* left, float* right) {
        events.clear();
        for (const Change& c : changes) {
            events.value(c.position, c.id, c.value);
            // True once per block: at 256 only the first parameter has a change, as the others
            // fall at 288 and 320. Adding the modulation right after that change keeps the list in
            // time order.
            if (c.position == block_frames / 2) {
                events.mod(c.position, param_ids[2], 0.1 * std::sin(static_cast<double>(steady) / sample_rate));
            }
        }
        channels[0] = left;
        channels[1] = right;
        process.steady_time = steady;
        steady += block_frames;
        // The thread-check extension reports the audio thread only between these two assignments,
        // so nothing but the process call belongs there.
        host.in_audio = true;
        const clap_process_status status = plugin->process(plugin, &process);
        host.in_audio = false;
        // Any status but an error counts as success; even if the plug-in says it could sleep, the
        // next block is still sent.
        return status != CLAP_PROCESS_ERROR;
    };
    session.reload = [&] {
        Bytes bytes;
        // The load is skipped when the save fails. Each reload starts with a new Bytes, so the
        // load reads exactly what was just saved.
        const bool ok = state->save(plugin, &bytes.out) && state->load(plugin, &bytes.in);
        // Gives a main-thread turn at once, requested or not. callback_requested is left as it is,
        // so a request raised by the load also gets a turn after the next block.
        plugin->on_main_thread(plugin);
        return ok;
    };
    session.idle = [&] {
        if (host.callback_requested) {
            // Cleared before the call, so a request made from inside on_main_thread survives until
            // the next idle turn.
            host.callback_requested = false;
            plugin->on_main_thread(plugin);
        }
    };
    (void)plugin->start_processing(plugin);
    const Outcome outcome = drive("CLAP", minutes, session);
    plugin->stop_processing(plugin);
    // The instance must be inactive before it is destroyed, and deinit comes last because it ends
    // the use of the entry.
    plugin->deactivate(plugin);
    plugin->destroy(plugin);
    entry->deinit();
    return outcome.flat && outcome.bad_samples == 0;
}

namespace v3 = veltrane::vst3;

// Host objects for the VST3 session, owned by it: reference counts are not kept.
template <typename I>
class HostObject : public I {
public:
    // Answers for the base interface and for I, and nothing else. The output is set to null on a
    // mismatch, so the caller never sees a stale pointer.
    v3::tresult queryInterface(const v3::TUID interface_id, void** obj) noexcept override {
        if (obj == nullptr) {
            return v3::kInvalidArgument;
        }
        if (v3::iid_equal(interface_id, v3::FUnknown::iid) || v3::iid_equal(interface_id, I::iid)) {
            *obj = static_cast<I*>(this);
            return v3::kResultOk;
        }
        *obj = nullptr;
        return v3::kNoInterface;
    }
    v3::uint32 addRef() noexcept override { return 1; }
    // A release never deletes, because these objects are locals. The plug-in must therefore not
    // use a pointer past the owner's scope, which for a Stream is a single reload.
    v3::uint32 release() noexcept override { return 1; }

protected:
    ~HostObject() = default;
};

// A memory stream with a single position shared by reading and writing, unlike Bytes, so it must
// be rewound between getState and setState.
class Stream final : public HostObject<v3::IBStream> {
public:
    std::vector<std::uint8_t> bytes;
    v3::int64 pos = 0;

    v3::tresult read(void* buffer, v3::int32 n, v3::int32* done) noexcept override {
        // Goes negative when a seek went past the end, hence the clamps to 0 below. With 100
        // bytes, position 90 and 32 wanted give 10, and position 120 gives -20, treated as 0.
        const auto k = static_cast<v3::int32>(std::min<v3::int64>(n, static_cast<v3::int64>(bytes.size()) - pos));
        std::memcpy(buffer, bytes.data() + pos, static_cast<std::size_t>(std::max(k, 0)));
        pos += std::max(k, 0);
        if (done != nullptr) {
            *done = std::max(k, 0);
        }
        return v3::kResultOk;
    }
    v3::tresult write(void* buffer, v3::int32 n, v3::int32* done) noexcept override {
        // Appends wherever pos was and leaves pos at the end of the data.
        const auto* p = static_cast<const std::uint8_t*>(buffer);
        bytes.insert(bytes.end(), p, p + n);
        pos = static_cast<v3::int64>(bytes.size());
        if (done != nullptr) {
            *done = n;
        }
        return v3::kResultOk;
    }
    v3::tresult seek(v3::int64 to, v3::int32 mode, v3::int64* result) noexcept override {
        // The offset is added to the start, the current position or the end: with 100 bytes, -10
        // from the end gives 90. No range is enforced here; read() deals with positions past the
        // end.
        pos = (mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? pos : static_cast<v3::int64>(bytes.size())) + to;
        if (result != nullptr) {
            *result = pos;
        }
        return v3::kResultOk;
    }
    v3::tresult tell(v3::int64* at) noexcept override {
        *at = pos;
        return v3::kResultOk;
    }
};

class Queue final : public HostObject<v3::IParamValueQueue> {
public:
    v3::ParamID id = 0;
    std::vector<std::pair<v3::int32, v3::ParamValue>> points;
    v3::ParamID getParameterId() noexcept override { return id; }
    v3::int32 getPointCount() noexcept override { return static_cast<v3::int32>(points.size()); }
    // Does no bounds check: the index must be below getPointCount().
    v3::tresult getPoint(v3::int32 i, v3::int32& offset, v3::ParamValue& value) noexcept override {
        offset = points[static_cast<std::size_t>(i)].first;
        value = points[static_cast<std::size_t>(i)].second;
        return v3::kResultOk;
    }
    // Refuses points because the queue only carries changes towards the plug-in; Changes refuses
    // new queues for the same reason.
    v3::tresult addPoint(v3::int32, v3::ParamValue, v3::int32&) noexcept override { return v3::kResultFalse; }
};

class Changes final : public HostObject<v3::IParameterChanges> {
public:
    // The size has to match param_ids, since setup gives each queue the id at its own index.
    std::array<Queue, 3> queues;
    v3::int32 getParameterCount() noexcept override { return static_cast<v3::int32>(queues.size()); }
    v3::IParamValueQueue* getParameterData(v3::int32 i) noexcept override {
        return &queues[static_cast<std::size_t>(i)];
    }
    v3::IParamValueQueue* addParameterData(const v3::ParamID&, v3::int32&) noexcept override { return nullptr; }
};

// Returns null when the interface is not supported. A non-null result carries its own reference,
// which the caller must release.
template <typename T, typename From>
T* query(From* object) {
    void* out = nullptr;
    return object->queryInterface(T::iid, &out) == v3::kResultOk ? static_cast<T*>(out) : nullptr;
}

bool soak_vst3(void* handle, double minutes) {
    const auto get_factory = reinterpret_cast<v3::GetFactoryProc>(::dlsym(handle, v3::kGetPluginFactoryName));
    const auto module_entry = reinterpret_cast<v3::ModuleEntryFunc>(::dlsym(handle, v3::kModuleEntryName));
    if (get_factory == nullptr || module_entry == nullptr || !module_entry(handle)) {
        return fail("the module has no working VST3 entry points") == 0;
    }
    v3::IPluginFactory* factory = get_factory();
    v3::PClassInfo info{};
    void* obj = nullptr;
    // Takes the factory's first class without looking at its category, so the module has to list
    // its component at index 0.
    if (factory == nullptr || factory->getClassInfo(0, &info) != v3::kResultOk ||
        factory->createInstance(info.cid, v3::IComponent::iid, &obj) != v3::kResultOk) {
        return fail("cannot create a VST3 component") == 0;
    }
    auto* component = static_cast<v3::IComponent*>(obj);
    v3::IAudioProcessor* processor = query<v3::IAudioProcessor>(component);
    v3::ProcessSetup setup{v3::kRealtime, v3::kSample32, static_cast<v3::int32>(block_frames), sample_rate};
    // The order is fixed: initialize, then the processing setup, then activation, because sample
    // rate and block size have to be known before the component goes active.
    if (processor == nullptr || component->initialize(nullptr) != v3::kResultOk ||
        processor->setupProcessing(setup) != v3::kResultOk || component->setActive(1) != v3::kResultOk) {
        return fail("cannot set up and activate the VST3 component") == 0;
    }

    float* channels[2] = {nullptr, nullptr};
    v3::AudioBusBuffers bus{};
    bus.numChannels = 2;
    bus.channelBuffers32 = channels;
    Changes changes;
    v3::ProcessData data{};
    data.processMode = v3::kRealtime;
    data.symbolicSampleSize = v3::kSample32;
    data.numSamples = static_cast<v3::int32>(block_frames);
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &bus;
    data.outputs = &bus;
    data.inputParameterChanges = &changes;
    for (std::size_t i = 0; i < changes.queues.size(); ++i) {
        changes.queues[i].id = param_ids[i];
        // clear() keeps this capacity and a block adds only 4 points per queue, so the queues do
        // not allocate during the run.
        changes.queues[i].points.reserve(block_frames);
    }

    Session session;
    session.process = [&](const std::vector<Change>& list, float* left, float* right) {
        for (Queue& q : changes.queues) {
            q.points.clear();
        }
        for (const Change& c : list) {
            // Sorts the flat list into one queue per parameter. The list is in time order, so each
            // queue's offsets ascend as well.
            for (Queue& q : changes.queues) {
                if (q.id == c.id) {
                    q.points.emplace_back(static_cast<v3::int32>(c.position), c.value);
                }
            }
        }
        channels[0] = left;
        channels[1] = right;
        return processor->process(data) == v3::kResultOk;
    };
    session.reload = [&] {
        Stream stream;
        if (component->getState(&stream) != v3::kResultOk) {
            return false;
        }
        // Saving left the position at the end; without this rewind setState would read nothing.
        stream.pos = 0;
        return component->setState(&stream) == v3::kResultOk;
    };
    session.idle = [] {};
    (void)processor->setProcessing(1);
    const Outcome outcome = drive("VST3", minutes, session);
    (void)processor->setProcessing(0);
    (void)component->setActive(0);
    (void)component->terminate();
    // Drops the reference from query() and then the one from createInstance. The module's exit
    // function comes after all releases, since it ends the use of the module.
    processor->release();
    component->release();
    factory->release();
    if (auto module_exit = reinterpret_cast<v3::ModuleExitFunc>(::dlsym(handle, v3::kModuleExitName))) {
        (void)module_exit();
    }
    return outcome.flat && outcome.bad_samples == 0;
}

} // namespace

int main(int argc, char** argv) {
    double minutes = 60.0;
    std::string module = VELTRANE_SOAK_MODULE;
    std::string format = "both";
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // An option given last without its value fails this test and ends in the usage message.
        if (arg == "--minutes" && i + 1 < argc) {
            minutes = std::atof(argv[++i]);
        } else if (arg == "--module" && i + 1 < argc) {
            module = argv[++i];
        } else if (arg == "--format" && i + 1 < argc) {
            format = argv[++i];
        } else {
            return fail("usage: veltrane-soak [--minutes N] [--module PATH] [--format clap|vst3|both]");
        }
    }
    ::setenv("VELTRANE_LOG", "error", 0);

    // The log variable is set first so that code run while the module loads already sees it; an
    // existing value is kept. RTLD_NOW makes unresolved symbols fail here and not in the middle of
    // a run. The handle stays open until exit.
    void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        return fail(std::string("cannot load the module: ") + ::dlerror());
    }
    bool ok = true;
    if (format == "clap" || format == "both") {
        ok = soak_clap(handle, module, minutes) && ok;
    }
    if (format == "vst3" || format == "both") {
        // The call stands left of && so that this run happens even when the CLAP run has failed.
        ok = soak_vst3(handle, minutes) && ok;
    }
    return ok ? 0 : 1;
}
