// The plug-in as a CLAP host drives it: the built module loaded with dlopen, one instance with
// its parameters at their defaults, and a process call per block with separate input and output
// buffers. Per frame, small blocks pay the call's fixed cost on top of the clipping.

#if defined(VELTRANE_CLAP_PATH)

#include "host/clap/clap_abi_core.h"
#include "host/clap/clap_abi_events.h"
#include "host/clap/clap_abi_process.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace veltrane {
namespace {

constexpr double sample_rate = 48000.0;
constexpr std::uint32_t gain_id = 3165055;
constexpr std::uint32_t softness_id = 1319065985;

const clap_plugin_factory_t& factory() {
    static const clap_plugin_factory_t* f = [] {
        void* module = ::dlopen(VELTRANE_CLAP_PATH, RTLD_NOW | RTLD_LOCAL);
        const auto* entry = module != nullptr ? static_cast<const clap_plugin_entry_t*>(::dlsym(module, "clap_entry"))
                                              : nullptr;
        if (entry == nullptr || !entry->init(VELTRANE_CLAP_PATH)) {
            std::fprintf(stderr, "cannot load %s\n", VELTRANE_CLAP_PATH);
            std::abort();
        }
        return static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    }();
    return *f;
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
        transport.header = {sizeof transport, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0};
        transport.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_IS_PLAYING;
        transport.tempo = 120.0;
        transport.tsig_num = 4;
        transport.tsig_denom = 4;
        for (clap_event_param_value_t* e : {&gain, &softness}) {
            e->header = {sizeof *e, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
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
    const clap_event_header_t* headers[3] = {&transport.header, &gain.header, &softness.header};
};

clap_input_events_t input_events(const SmallEventList* list) {
    return {
        const_cast<SmallEventList*>(list),
        [](const clap_input_events_t* l) -> std::uint32_t { return l->ctx != nullptr ? 3 : 0; },
        [](const clap_input_events_t* l, std::uint32_t i) -> const clap_event_header_t* {
            return l->ctx != nullptr && i < 3 ? static_cast<const SmallEventList*>(l->ctx)->headers[i] : nullptr;
        },
    };
}

void BM_ClapProcess(benchmark::State& state, bool with_events) {
    const auto frames = static_cast<std::uint32_t>(state.range(0));
    const clap_plugin_t* plugin = factory().create_plugin(&factory(), &bench_host, "org.veltrane.veltrane");
    if (plugin == nullptr || !plugin->init(plugin) || !plugin->activate(plugin, sample_rate, 1, 4096) ||
        !plugin->start_processing(plugin)) {
        state.SkipWithError("the plug-in did not start");
        return;
    }
    // A second of a 110 Hz sine at +6 dBFS plus noise, read a block at a time and looped; the
    // output goes to buffers of its own, so the input never needs restoring.
    constexpr std::uint32_t signal_frames = 48000;
    std::vector<float> signal[2];
    std::uint32_t seed = 1;
    for (int c = 0; c < 2; ++c) {
        signal[c].resize(signal_frames + 4096);
        for (std::size_t i = 0; i < signal[c].size(); ++i) {
            seed = seed * 1664525u + 1013904223u;
            const float noise = 0.01f * (static_cast<float>(seed >> 8) * 0x1p-23f - 1.0f);
            signal[c][i] = 2.0f * std::sin(static_cast<float>(i % signal_frames) * (6.2831853f * 110.0f / 48000.0f)) +
                           noise;
        }
    }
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

    std::uint32_t position = 0;
    for (auto _ : state) {
        in_ptrs[0] = signal[0].data() + position;
        in_ptrs[1] = signal[1].data() + position;
        benchmark::DoNotOptimize(plugin->process(plugin, &process));
        position = position + frames < signal_frames ? position + frames : 0;
        process.steady_time += frames;
    }
    state.counters["items"] = static_cast<double>(frames);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * frames));
    plugin->stop_processing(plugin);
    plugin->deactivate(plugin);
    plugin->destroy(plugin);
}

void BM_ClapProcessNoEvents(benchmark::State& state) { BM_ClapProcess(state, false); }
void BM_ClapProcessSmallEventList(benchmark::State& state) { BM_ClapProcess(state, true); }

BENCHMARK(BM_ClapProcessNoEvents)->Arg(32)->Arg(64)->Arg(512);
BENCHMARK(BM_ClapProcessSmallEventList)->Arg(32)->Arg(64)->Arg(512);

} // namespace
} // namespace veltrane

#endif
