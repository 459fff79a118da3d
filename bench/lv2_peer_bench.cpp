// The peer: Debian's SWH "Fast overdrive" (swh-lv2), a per-sample polynomial saturator, hosted
// through lilv as an LV2 host would, on the same signal and block sizes as our CLAP process call.
// It is mono, so a stereo frame takes two instances, one per channel, each with its input and
// output buffers apart; its drive stays at its default.

#if defined(VELTRANE_BENCH_LILV)

#include "host_block.h"

#include <benchmark/benchmark.h>
#include <lilv/lilv.h>

#include <array>
#include <cstdint>
#include <vector>

namespace veltrane {
namespace {

constexpr const char* peer_uri = "http://plugin.org.uk/swh-plugins/foverdrive";

// The lilv world, loaded once for the run; never freed, like a host's for its lifetime.
const LilvPlugin* peer_plugin(LilvWorld*& world) {
    static LilvWorld* loaded = [] {
        LilvWorld* w = lilv_world_new();
        lilv_world_load_all(w);
        return w;
    }();
    world = loaded;
    LilvNode* uri = lilv_new_uri(loaded, peer_uri);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(loaded), uri);
    lilv_node_free(uri);
    return plugin;
}

struct PeerPorts {
    std::uint32_t drive;
    std::uint32_t input;
    std::uint32_t output;
};

PeerPorts peer_ports(LilvWorld* world, const LilvPlugin* plugin) {
    const auto index = [&](const char* symbol) {
        LilvNode* node = lilv_new_string(world, symbol);
        const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, node);
        lilv_node_free(node);
        return port != nullptr ? lilv_port_get_index(plugin, port) : UINT32_MAX;
    };
    return {index("drive"), index("input"), index("output")};
}

void BM_PeerFastOverdrive(benchmark::State& state) {
    const auto frames = static_cast<std::uint32_t>(state.range(0));
    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = peer_plugin(world);
    if (plugin == nullptr) {
        state.SkipWithError("the SWH Fast overdrive is not installed (swh-lv2; tools/setup-debian.sh --bench)");
        return;
    }
    const PeerPorts ports = peer_ports(world, plugin);
    if (ports.drive == UINT32_MAX || ports.input == UINT32_MAX || ports.output == UINT32_MAX) {
        state.SkipWithError("the SWH Fast overdrive has other ports than expected");
        return;
    }
    std::vector<float> defaults(lilv_plugin_get_num_ports(plugin));
    lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, defaults.data());
    float drive = defaults[ports.drive];
    const LV2_Feature* const features[] = {nullptr};
    std::array<LilvInstance*, 2> instances{};
    bench::HostSignal signal;
    std::vector<float> output[2] = {std::vector<float>(frames), std::vector<float>(frames)};
    for (std::size_t c = 0; c < instances.size(); ++c) {
        instances[c] = lilv_plugin_instantiate(plugin, bench::HostSignal::sample_rate, features);
        if (instances[c] == nullptr) {
            state.SkipWithError("the SWH Fast overdrive did not instantiate");
            return;
        }
        lilv_instance_connect_port(instances[c], ports.drive, &drive);
        lilv_instance_connect_port(instances[c], ports.output, output[c].data());
        lilv_instance_activate(instances[c]);
    }

    const bench::HostFloatMode float_mode;
    std::uint32_t position = 0;
    for (auto _ : state) {
        for (int c = 0; c < 2; ++c) {
            lilv_instance_connect_port(instances[c], ports.input, signal.at(c, position));
            lilv_instance_run(instances[c], frames);
        }
        benchmark::ClobberMemory();
        position = bench::HostSignal::next(position, frames);
    }
    bench::set_frames(state, frames);
    for (LilvInstance* instance : instances) {
        lilv_instance_deactivate(instance);
        lilv_instance_free(instance);
    }
}

BENCHMARK(BM_PeerFastOverdrive)->Arg(32)->Arg(64)->Arg(512);

} // namespace
} // namespace veltrane

#endif
