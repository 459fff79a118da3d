#pragma once

#include "plugin_backend.h"

#include "host/clap/clap_abi_audio_ports.h"
#include "host/clap/clap_abi_core.h"
#include "host/clap/clap_abi_params.h"
#include "host/clap/clap_abi_process.h"
#include "host/clap/clap_abi_render.h"
#include "host/clap/clap_abi_state.h"

#include <atomic>

namespace veltrane::render {

// A minimal CLAP host for one instance of the first plug-in in a .clap module. It offers the
// plug-in no host extension and runs everything, processing included, on the calling thread,
// which is therefore both the main and the audio thread.
class ClapBackend final : public PluginBackend {
public:
    ClapBackend();
    ~ClapBackend() override;
    ClapBackend(const ClapBackend&) = delete;
    ClapBackend& operator=(const ClapBackend&) = delete;

    void load(const std::filesystem::path& module) override;
    std::string description() const override;

    void set_parameter(std::string_view name, std::string_view text) override;
    std::string parameter_text(std::string_view name) const override;

    std::vector<std::uint8_t> save_state() const override;
    void load_state(const std::vector<std::uint8_t>& bytes) override;

    void activate(double sample_rate, std::uint32_t max_block_frames) override;
    void process(const float* const input[2], float* const output[2], std::uint32_t frames) override;
    void deactivate() override;

    void close() noexcept override;

private:
    struct Parameter {
        std::string name;
        clap_id id;
    };

    template <typename Extension>
    const Extension* extension(const char* id) const;
    void check_audio_ports() const;
    void list_parameters();
    const Parameter& find_parameter(std::string_view name) const;
    // The plug-in asks for on_main_thread through request_callback; answer it between calls.
    void answer_callback_request();

    static const void* CLAP_ABI host_get_extension(const clap_host_t* host, const char* id) noexcept;
    static void CLAP_ABI host_request_restart(const clap_host_t* host) noexcept;
    static void CLAP_ABI host_request_process(const clap_host_t* host) noexcept;
    static void CLAP_ABI host_request_callback(const clap_host_t* host) noexcept;

    clap_host_t host_{};
    void* library_ = nullptr;
    const clap_plugin_entry_t* entry_ = nullptr;
    bool entry_initialised_ = false;
    const clap_plugin_t* plugin_ = nullptr;
    const clap_plugin_params_t* params_ = nullptr;
    const clap_plugin_state_t* state_ = nullptr;
    std::vector<Parameter> parameters_;
    bool active_ = false;
    bool processing_ = false;
    std::int64_t steady_time_ = 0;
    // request_callback is thread-safe in CLAP: the plug-in's own threads may set this.
    std::atomic<bool> callback_requested_{false};
};

} // namespace veltrane::render
