// The plug-in as a CLAP host drives it: the built module loaded with dlopen, one instance with
// its parameters at their defaults, and a process call per block with separate input and output
// buffers. Per frame, small blocks pay the call's fixed cost on top of the clipping.
// VELTRANE_BENCH_CLAP names another build of the module to load instead. VELTRANE_BENCH_CLAP_BASELINE
// names a second build, measured in the same run as BM_ClapBaselineNoEvents, so that two builds
// are compared under the same conditions: on a shared machine, figures from separate runs differ
// by more than most changes do.

#if defined(VELTRANE_CLAP_PATH)

#include "host_block.h"

#include "host/clap/clap_abi_core.h"
#include "host/clap/clap_abi_events.h"
#include "host/clap/clap_abi_process.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace veltrane {
namespace {

// Times the process call of a loaded CLAP module for blocks of a few sizes, with and without
// incoming events. The factory is fetched once and shared by the runs; each run then creates its
// own plug-in instance, takes it through init, activate and start_processing, and builds one
// process structure over locals that outlive the loop. Each timed iteration only moves the input
// pointers, calls process and advances the position and the clock. Teardown undoes the start-up
// steps in reverse.
constexpr std::uint32_t gain_id = 3165055;
constexpr std::uint32_t softness_id = 1319065985;

const clap_plugin_factory_t& load_factory(const char* path) {
    void* module = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
    const auto* entry =
        module != nullptr ? static_cast<const clap_plugin_entry_t*>(::dlsym(module, "clap_entry")) : nullptr;
    if (entry == nullptr || !entry->init(path)) {
        std::fprintf(stderr, "cannot load %s\n", path);
        std::abort();
    }
    return *static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
}

const clap_plugin_factory_t& factory() {
    static const clap_plugin_factory_t& f = []() -> const clap_plugin_factory_t& {
        const char* chosen = std::getenv("VELTRANE_BENCH_CLAP");
        return load_factory(chosen != nullptr && *chosen != '\0' ? chosen : VELTRANE_CLAP_PATH);
    }();
    return f;
}

const char* baseline_path() {
    const char* path = std::getenv("VELTRANE_BENCH_CLAP_BASELINE");
    return path != nullptr && *path != '\0' ? path : nullptr;
}

// A host that offers no extensions and ignores requests.
const clap_host_t bench_host = {
    {1, 2, 2},
    nullptr,
    "veltrane-bench",
    "Halvek",
    "",
    "1",
    [](const clap_host_t*, const char*) -> const void* { return nullptr; },
    [](const clap_host_t*) {},
    [](const clap_host_t*) {},
    [](const clap_host_t*) {},
};

// The events a host typically sends with a block while nothing changes: the transport, and the
// automation of two parameters restating their current values.
struct SmallEventList {
    SmallEventList() {
        // Every event has time 0, the first frame of the block, so the list meets CLAP's rule of
        // ascending times in any order.
        transport.header = {sizeof transport, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0};
        transport.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_IS_PLAYING;
        transport.tempo = 120.0;
        transport.tsig_num = 4;
        transport.tsig_denom = 4;
        for (clap_event_param_value_t* e : {&gain, &softness}) {
            e->header = {sizeof *e, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
            // In CLAP, -1 is the wildcard: the value applies to the whole parameter, not to one
            // note, port, channel or key.
            e->note_id = e->port_index = e->channel = e->key = -1;
        }
        gain.param_id = gain_id;
        gain.value = 0.5; // 0 dB
        softness.param_id = softness_id;
        softness.value = 0.5;
    }
    clap_event_transport_t transport{};
    clap_event_param_value_t gain{};
    clap_event_param_value_t softness{};
    // These point into this same object, so a copied list would still refer to the original's
    // events.
    const clap_event_header_t* headers[3] = {&transport.header, &gain.header, &softness.header};
};

// The list travels in ctx, as the captureless callbacks can hold no state. A null list gives a
// valid interface that reports 0 events. The result borrows the list, which must outlive it.
clap_input_events_t input_events(const SmallEventList* list) {
    return {
        const_cast<SmallEventList*>(list),
        [](const clap_input_events_t* l) -> std::uint32_t { return l->ctx != nullptr ? 3 : 0; },
        [](const clap_input_events_t* l, std::uint32_t i) -> const clap_event_header_t* {
            return l->ctx != nullptr && i < 3 ? static_cast<const SmallEventList*>(l->ctx)->headers[i] : nullptr;
        },
    };
}

void BM_ClapProcess(benchmark::State& state, bool with_events, const clap_plugin_factory_t& f) {
    const auto frames = static_cast<std::uint32_t>(state.range(0));
    const clap_plugin_t* plugin = f.create_plugin(&f, &bench_host, "org.veltrane.veltrane");
    if (plugin == nullptr || !plugin->init(plugin) ||
        !plugin->activate(plugin, bench::HostSignal::sample_rate, 1, bench::HostSignal::largest_block) ||
        !plugin->start_processing(plugin)) {
        state.SkipWithError("the plug-in did not start");
        return;
    }
    bench::HostSignal signal;
    std::vector<float> output[2] = {std::vector<float>(frames), std::vector<float>(frames)};
    float* in_ptrs[2] = {};
    float* out_ptrs[2] = {output[0].data(), output[1].data()};
    clap_audio_buffer_t in_buffer{};
    in_buffer.data32 = in_ptrs;
    in_buffer.channel_count = 2;
    clap_audio_buffer_t out_buffer{};
    out_buffer.data32 = out_ptrs;
    out_buffer.channel_count = 2;
    const SmallEventList events;
    const clap_input_events_t in_events = input_events(with_events ? &events : nullptr);
    const clap_output_events_t out_events = {
        nullptr, [](const clap_output_events_t*, const clap_event_header_t*) { return true; }};
    clap_process_t process{};
    process.steady_time = 0;
    process.frames_count = frames;
    process.audio_inputs = &in_buffer;
    process.audio_outputs = &out_buffer;
    process.audio_inputs_count = 1;
    process.audio_outputs_count = 1;
    process.in_events = &in_events;
    process.out_events = &out_events;

    const bench::HostFloatMode float_mode;
    std::uint32_t position = 0;
    for (auto _ : state) {
        in_ptrs[0] = signal.at(0, position);
        in_ptrs[1] = signal.at(1, position);
        benchmark::DoNotOptimize(plugin->process(plugin, &process));
        position = bench::HostSignal::next(position, frames);
        process.steady_time += frames;
    }
    bench::set_frames(state, frames);
    plugin->stop_processing(plugin);
    plugin->deactivate(plugin);
    plugin->destroy(plugin);
}

void BM_ClapProcessNoEvents(benchmark::State& state) { BM_ClapProcess(state, false, factory()); }
void BM_ClapProcessSmallEventList(benchmark::State& state) { BM_ClapProcess(state, true, factory()); }
void BM_ClapBaselineNoEvents(benchmark::State& state) {
    static const clap_plugin_factory_t& baseline = load_factory(baseline_path());
    BM_ClapProcess(state, false, baseline);
}

BENCHMARK(BM_ClapProcessNoEvents)->Arg(32)->Arg(64)->Arg(512);
BENCHMARK(BM_ClapProcessSmallEventList)->Arg(32)->Arg(64)->Arg(512);
[[maybe_unused]] const bool baseline_registered = [] {
    if (baseline_path() != nullptr) {
        benchmark::RegisterBenchmark("BM_ClapBaselineNoEvents", BM_ClapBaselineNoEvents)->Arg(32)->Arg(64)->Arg(512);
    }
    return true;
}();

} // namespace
} // namespace veltrane

#endif
