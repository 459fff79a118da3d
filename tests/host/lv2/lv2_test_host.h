#pragma once

#include <lilv/lilv.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace veltrane::test {

// The built bundle as lilv sees it: one world per test process with the LV2
// specifications and only our bundle loaded.
struct Lv2World {
    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
};
const Lv2World& lv2_world();

// The URID map and unmap every instance gets; shared by the whole process.
LV2_URID_Map* lv2_urid_map();
LV2_URID_Unmap* lv2_urid_unmap();
LV2_URID lv2_urid(const char* uri);

// One instance created through lilv, with its seven ports connected to
// buffers of its own: stereo in, stereo out and the three controls.
class Lv2TestInstance {
public:
    static constexpr std::uint32_t gain = 4;
    static constexpr std::uint32_t clip_amount = 5;
    static constexpr std::uint32_t softness = 6;

    explicit Lv2TestInstance(double sample_rate = 48000.0, std::uint32_t max_frames = 4096);
    ~Lv2TestInstance();
    Lv2TestInstance(const Lv2TestInstance&) = delete;
    Lv2TestInstance& operator=(const Lv2TestInstance&) = delete;

    LilvInstance* instance() const { return instance_; }
    void activate();
    void deactivate();

    float& control(std::uint32_t port) { return controls_[port - gain]; }
    // Fills both inputs with `value` and runs `frames` frames; the outputs are
    // then in out(0) and out(1).
    void run(std::uint32_t frames, float value);
    const std::vector<float>& out(int channel) const { return out_[channel]; }
    const std::vector<float>& in(int channel) const { return in_[channel]; }
    // The input buffers serve as the outputs too, as hosts that process in place do.
    void connect_in_place();
    void disconnect(std::uint32_t port);

    // Through the plug-in's state interface with a store of our own: the
    // value, its type and flags as the plug-in hands them over.
    struct Stored {
        std::string value;
        LV2_URID key;
        LV2_URID type;
        std::uint32_t flags;
    };
    std::optional<Stored> save();
    // Hands `value` (type atom:String unless told otherwise) back under our key.
    LV2_State_Status restore(const std::string& value, std::optional<LV2_URID> type = std::nullopt);
    // The document alone, without the atom:String's terminating NUL.
    std::string save_document();

private:
    LilvInstance* instance_ = nullptr;
    bool active_ = false;
    std::array<float, 3> controls_{};
    std::vector<float> in_[2];
    std::vector<float> out_[2];
};

} // namespace veltrane::test

