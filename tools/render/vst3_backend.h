#pragma once

#include "plugin_backend.h"

#include "host/vst3/vst3_abi_component.h"
#include "host/vst3/vst3_abi_controller.h"
#include "host/vst3/vst3_abi_factory.h"
#include "host/vst3/vst3_abi_processor.h"

namespace veltrane::render {

// The host objects the plug-in may call back into. They live inside the backend, which outlives
// every reference the plug-in holds, so their counts never delete anything.
class RenderHostApplication final : public vst3::IHostApplication {
public:
    vst3::tresult queryInterface(const vst3::TUID interface_id, void** obj) noexcept override;
    vst3::uint32 addRef() noexcept override { return 1; }
    vst3::uint32 release() noexcept override { return 1; }
    vst3::tresult getName(vst3::String128 name) noexcept override;
    vst3::tresult createInstance(vst3::TUID cid, vst3::TUID interface_id, void** obj) noexcept override;
};

// Edits and restart requests come from an editor or a state load; an offline render has no
// editor to keep in step and reads every value it reports afresh, so it drops them.
class RenderComponentHandler final : public vst3::IComponentHandler {
public:
    vst3::tresult queryInterface(const vst3::TUID interface_id, void** obj) noexcept override;
    vst3::uint32 addRef() noexcept override { return 1; }
    vst3::uint32 release() noexcept override { return 1; }
    vst3::tresult beginEdit(vst3::ParamID) noexcept override { return vst3::kResultOk; }
    vst3::tresult performEdit(vst3::ParamID, vst3::ParamValue) noexcept override { return vst3::kResultOk; }
    vst3::tresult endEdit(vst3::ParamID) noexcept override { return vst3::kResultOk; }
    vst3::tresult restartComponent(vst3::int32) noexcept override { return vst3::kResultOk; }
};

// A minimal VST3 host for one instance of the first audio effect in a .vst3 bundle, loaded
// through the module's exported entry points. The component must be its own edit controller.
// Everything runs on the calling thread. State files use the CLAP backend's framing (an 8-byte
// little-endian length before the document), so a state saved by either format loads in the other.
class Vst3Backend final : public PluginBackend {
public:
    Vst3Backend() = default;
    ~Vst3Backend() override;
    Vst3Backend(const Vst3Backend&) = delete;
    Vst3Backend& operator=(const Vst3Backend&) = delete;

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
        std::string title;
        std::string units;
        vst3::ParamID id;
    };

    void open_library(const std::filesystem::path& bundle);
    void create_component(const std::string& where);
    void set_up_buses();
    void list_parameters();
    const Parameter& find_parameter(std::string_view name) const;

    RenderHostApplication host_application_;
    RenderComponentHandler component_handler_;
    void* library_ = nullptr;
    // Set once ModuleEntry succeeded: every entry is paired with an exit.
    vst3::ModuleExitFunc module_exit_ = nullptr;
    vst3::IPluginFactory* factory_ = nullptr;
    vst3::IComponent* component_ = nullptr;
    bool initialised_ = false;
    vst3::IAudioProcessor* processor_ = nullptr;
    vst3::IEditController* controller_ = nullptr;
    bool handler_set_ = false;
    std::string name_;
    std::string version_;
    std::vector<Parameter> parameters_;
    bool active_ = false;
    bool processing_ = false;
};

} // namespace veltrane::render
