/*
 * Answers the host's queries about audio ports, port configurations, latency, tail, render mode,
 * remote controls and track info. The port answers are fixed: one stereo input, one stereo output
 * and a single configuration describing that pair. Selecting a configuration, tail, render mode
 * and track changes go through to the ClapInstance behind the plug-in pointer. The tables at the
 * end collect the functions, and ClapInstance::get_extension hands them out by id.
 */
#include "host/clap/clap_extensions.h"
#include "host/clap/clap_instance.h"
#include "host/text_encoding.h"

#include <cstring>

namespace veltrane {
namespace {

constexpr clap_id input_port_id = 0;
constexpr clap_id output_port_id = 1; // output ids continue after the input ids
constexpr clap_id stereo_config_id = 0;

uint32_t ports_count(const clap_plugin_t* p, bool) noexcept { return ClapInstance::from(p) != nullptr ? 1 : 0; }

// Index 0 is the sole valid index in each direction, matching the count of 1. On refusal the
// host's struct is left untouched.
bool ports_get(const clap_plugin_t* p, uint32_t index, bool is_input, clap_audio_port_info_t* info) noexcept {
    if (ClapInstance::from(p) == nullptr || info == nullptr || index != 0) {
        return false;
    }
    std::memset(info, 0, sizeof(*info));
    info->id = is_input ? input_port_id : output_port_id;
    copy_utf8(is_input ? "Input" : "Output", info->name, CLAP_NAME_SIZE);
    info->flags = CLAP_AUDIO_PORT_IS_MAIN;
    info->channel_count = 2;
    info->port_type = CLAP_PORT_STEREO;
    // Names the opposite port, so the host may use one buffer for both: input 0 pairs with 1,
    // output 1 pairs with 0.
    info->in_place_pair = is_input ? output_port_id : input_port_id;
    return true;
}

uint32_t config_count(const clap_plugin_t* p) noexcept { return ClapInstance::from(p) != nullptr ? 1 : 0; }

bool config_get(const clap_plugin_t* p, uint32_t index, clap_audio_ports_config_t* config) noexcept {
    if (ClapInstance::from(p) == nullptr || config == nullptr || index != 0) {
        return false;
    }
    std::memset(config, 0, sizeof(*config));
    config->id = stereo_config_id;
    copy_utf8("Stereo", config->name, CLAP_NAME_SIZE);
    config->input_port_count = 1;
    config->output_port_count = 1;
    config->has_main_input = true;
    config->main_input_channel_count = 2;
    config->main_input_port_type = CLAP_PORT_STEREO;
    config->has_main_output = true;
    config->main_output_channel_count = 2;
    config->main_output_port_type = CLAP_PORT_STEREO;
    return true;
}

// Selecting the one configuration puts the core back to a default AudioLayout; any other id
// changes nothing. CLAP makes this call while the plug-in is deactivated.
bool config_select(const clap_plugin_t* p, clap_id id) noexcept {
    ClapInstance* self = ClapInstance::from(p);
    if (self == nullptr || id != stereo_config_id) {
        return false;
    }
    self->core().set_layout(AudioLayout{});
    return true;
}

uint32_t latency_get(const clap_plugin_t*) noexcept { return 0; }

uint32_t tail_get(const clap_plugin_t* p) noexcept {
    ClapInstance* self = ClapInstance::from(p);
    if (self == nullptr) {
        return 0;
    }
    switch (self->core().last_status()) {
    case ProcessStatus::normal: return 0;
    case ProcessStatus::tail: return 0;
    // CLAP reads a tail of INT32_MAX or more as infinite, so this value keeps the host processing.
    case ProcessStatus::keep_alive: return UINT32_MAX;
    }
    return 0;
}

bool render_has_hard_realtime_requirement(const clap_plugin_t*) noexcept { return false; }

// Any mode but offline counts as realtime. The instance stores the flag and, if active and
// changed, requests a restart, because activate() is where the process mode is chosen.
bool render_set(const clap_plugin_t* p, clap_plugin_render_mode mode) noexcept {
    ClapInstance* self = ClapInstance::from(p);
    return self != nullptr && self->set_render_mode(mode == CLAP_RENDER_OFFLINE);
}

uint32_t remote_controls_count(const clap_plugin_t*) noexcept { return 0; }

bool remote_controls_get(const clap_plugin_t*, uint32_t, clap_remote_controls_page_t*) noexcept { return false; }

void track_info_changed(const clap_plugin_t* p) noexcept {
    if (ClapInstance* self = ClapInstance::from(p)) {
        self->track_info_changed();
    }
}

} // namespace

const clap_plugin_audio_ports_t clap_audio_ports_extension = {ports_count, ports_get};
const clap_plugin_audio_ports_config_t clap_audio_ports_config_extension = {config_count, config_get, config_select};
const clap_plugin_latency_t clap_latency_extension = {latency_get};
const clap_plugin_tail_t clap_tail_extension = {tail_get};
const clap_plugin_render_t clap_render_extension = {render_has_hard_realtime_requirement, render_set};
const clap_plugin_remote_controls_t clap_remote_controls_extension = {remote_controls_count, remote_controls_get};
const clap_plugin_track_info_t clap_track_info_extension = {track_info_changed};

} // namespace veltrane
