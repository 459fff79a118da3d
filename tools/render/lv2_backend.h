#pragma once

#include "plugin_backend.h"

#include <lilv/lilv.h>
#include <lv2/urid/urid.h>

#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

namespace veltrane::render {

// A minimal LV2 host, through lilv, for the first stereo plug-in of a .lv2 bundle. LV2 has no
// text interface, so this host parses and shows values itself from each control port's range
// and unit (dB: a number with " dB" optional; percent: a number with "%" optional). The
// instance is created at 48 kHz on load and created anew, its state carried over, when
// activation brings another rate. Everything runs on the calling thread.
class Lv2Backend final : public PluginBackend {
public:
    Lv2Backend();
    ~Lv2Backend() override;
    Lv2Backend(const Lv2Backend&) = delete;
    Lv2Backend& operator=(const Lv2Backend&) = delete;

    void load(const std::filesystem::path& module) override;
    std::string description() const override;

    void set_parameter(std::string_view name, std::string_view text) override;
    std::string parameter_text(std::string_view name) const override;

    // The document is the plug-in's one string property, framed as for CLAP. LV2 hosts keep
    // control values beside the state; on load they are taken from the document's "params",
    // whose ids are the port symbols, in the port's unit.
    std::vector<std::uint8_t> save_state() const override;
    void load_state(const std::vector<std::uint8_t>& bytes) override;

    void activate(double sample_rate, std::uint32_t max_block_frames) override;
    void process(const float* const input[2], float* const output[2], std::uint32_t frames) override;
    void deactivate() override;

    void close() noexcept override;

private:
    enum class Unit { none, decibels, percent };
    struct Control {
        std::string symbol;
        std::string name;
        std::uint32_t index;
        float minimum;
        float maximum;
        Unit unit;
        float value;
    };

    void instantiate(double sample_rate);
    void find_ports();
    void remember_baseline();
    const Control& find_control(std::string_view name) const;
    std::string document() const;
    void restore_document(const std::string& document);
    void take_port_values(const std::string& document);

    static LV2_URID map_uri(LV2_URID_Map_Handle handle, const char* uri) noexcept;
    static const char* unmap_urid(LV2_URID_Unmap_Handle handle, LV2_URID urid) noexcept;

    LilvWorld* world_ = nullptr;
    const LilvPlugin* plugin_ = nullptr;
    LilvInstance* instance_ = nullptr;
    double sample_rate_ = 0.0;
    bool active_ = false;
    std::string name_;
    std::vector<std::uint32_t> audio_inputs_;
    std::vector<std::uint32_t> audio_outputs_;
    // Stable addresses: the plug-in keeps pointers to the values.
    std::deque<Control> controls_;
    // Per control, the value the instance last took as given: at creation and at a state load.
    std::vector<float> baseline_;

    LV2_URID urid(const char* uri) const noexcept { return map_uri(const_cast<Lv2Backend*>(this), uri); }

    mutable std::unordered_map<std::string, LV2_URID> urids_;
    mutable std::vector<std::string> uris_;
    LV2_URID_Map map_{this, map_uri};
    LV2_URID_Unmap unmap_{this, unmap_urid};
    LV2_Feature map_feature_{LV2_URID__map, &map_};
    LV2_Feature unmap_feature_{LV2_URID__unmap, &unmap_};
    const LV2_Feature* features_[3] = {&map_feature_, &unmap_feature_, nullptr};
};

} // namespace veltrane::render
