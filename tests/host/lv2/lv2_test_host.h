#pragma once

#include <lilv/lilv.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <array>
#include <cstdint>
#include <filesystem>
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

// The specifications from lv2-dev (in lv2_spec_root) that the bundle's vocabulary comes from.
inline const std::filesystem::path lv2_spec_root = "/usr/lib/lv2";
inline constexpr std::array<const char*, 9> lv2_spec_bundles = {
    "core.lv2", "ui.lv2", "units.lv2", "options.lv2", "state.lv2", "urid.lv2", "atom.lv2", "instance-access.lv2",
    "schemas.lv2"};

// A scratch folder for LV2_PATH with our bundle and the specifications only, so that an LV2
// tool or host started with it finds nothing else. Removed with the object.
class Lv2SearchPath {
public:
    Lv2SearchPath();
    ~Lv2SearchPath();
    Lv2SearchPath(const Lv2SearchPath&) = delete;
    Lv2SearchPath& operator=(const Lv2SearchPath&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // "LV2_PATH=<folder>" for a shell command line.
    std::string environment() const;

private:
    std::filesystem::path path_;
};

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

    // `urid_map` false: instantiated without urid:map (and unmap), as ecasound does.
    explicit Lv2TestInstance(double sample_rate = 48000.0, std::uint32_t max_frames = 4096, bool urid_map = true);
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
    // A restore whose state holds no property of ours: port values only, as jalv's default state.
    LV2_State_Status restore_ports_only();
    // The document alone, without the atom:String's terminating NUL.
    std::string save_document();

private:
    const LV2_State_Interface* state_interface() const;

    LilvInstance* instance_ = nullptr;
    bool active_ = false;
    std::array<float, 3> controls_{};
    std::vector<float> in_[2];
    std::vector<float> out_[2];
};

} // namespace veltrane::test

