/*
 * Declares the tables that ClapInstance::get_extension matches by id and hands to the host, while
 * their definitions sit in separate .cpp files.
 */
#pragma once

#include "host/clap/clap_abi_audio_ports.h"
#include "host/clap/clap_abi_audio_ports_config.h"
#include "host/clap/clap_abi_gui.h"
#include "host/clap/clap_abi_latency.h"
#include "host/clap/clap_abi_params.h"
#include "host/clap/clap_abi_posix_fd_support.h"
#include "host/clap/clap_abi_remote_controls.h"
#include "host/clap/clap_abi_render.h"
#include "host/clap/clap_abi_state.h"
#include "host/clap/clap_abi_tail.h"
#include "host/clap/clap_abi_timer_support.h"
#include "host/clap/clap_abi_track_info.h"

namespace veltrane {

// The extension tables an instance offers; each function is a noexcept
// trampoline into ClapInstance.
extern const clap_plugin_params_t clap_params_extension;
extern const clap_plugin_state_t clap_state_extension;
extern const clap_plugin_audio_ports_t clap_audio_ports_extension;
extern const clap_plugin_audio_ports_config_t clap_audio_ports_config_extension;
extern const clap_plugin_latency_t clap_latency_extension;
extern const clap_plugin_tail_t clap_tail_extension;
extern const clap_plugin_render_t clap_render_extension;
extern const clap_plugin_remote_controls_t clap_remote_controls_extension;
extern const clap_plugin_track_info_t clap_track_info_extension;
extern const clap_plugin_gui_t clap_gui_extension;
extern const clap_plugin_timer_support_t clap_timer_support_extension;
// A table declared here reaches the host only if get_extension lists it too.
extern const clap_plugin_posix_fd_support_t clap_posix_fd_support_extension;

} // namespace veltrane
