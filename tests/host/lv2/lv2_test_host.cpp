/*
 * Loads the built LV2 bundle through lilv and drives plug-in instances from tests, with their
 * ports wired to memory the test object owns. One URID table, shared by the process, backs the map
 * and unmap features as well as the keys and types in state calls, so numbers agree between
 * plug-in and test. State moves through captureless callbacks that get their target or source as
 * the handle. An instance is activated before it runs, and the destructor deactivates it before
 * freeing it.
 */
#if defined(VELTRANE_LV2_BUNDLE)

#include "host/lv2/lv2_test_host.h"

#include "support/command.h"

#include <lv2/atom/atom.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace veltrane::test {
namespace {

// The two containers mirror each other: the URI with id n sits at uris[n - 1]. Ids start at 1
// because LV2 reserves 0 for "no URID", and nothing is ever removed, so an id stays valid for the
// life of the process.
struct UridTable {
    std::mutex mutex;
    std::unordered_map<std::string, LV2_URID> ids;
    std::vector<std::string> uris; // index id - 1
};

UridTable& urids() {
    static UridTable table;
    return table;
}

LV2_URID map_uri(LV2_URID_Map_Handle, const char* uri) {
    UridTable& t = urids();
    std::lock_guard lock(t.mutex);
    // The next id is worked out up front but kept only for a new URI. With two URIs stored, a
    // third gets id 3 and goes to index 2; mapping it again returns 3 and appends nothing.
    const auto [it, inserted] = t.ids.try_emplace(uri, static_cast<LV2_URID>(t.uris.size() + 1));
    if (inserted) {
        t.uris.emplace_back(uri);
    }
    return it->second;
}

const char* unmap_urid(LV2_URID_Unmap_Handle, LV2_URID urid) {
    UridTable& t = urids();
    std::lock_guard lock(t.mutex);
    // With three URIs stored, id 3 reads index 2, while 0 and 4 give null.
    return urid >= 1 && urid <= t.uris.size() ? t.uris[urid - 1].c_str() : nullptr;
}

const char* state_key = "https://veltrane.org/plugins/veltrane#state";

// The handle for the retrieve callback in restore(). It points at the caller's string, so it is
// good only while that call runs.
struct RestoreSource {
    const std::string* value;
    LV2_URID type;
};

} // namespace

const Lv2World& lv2_world() {
    // The lambda runs on the first call only. If it throws, the static stays uninitialised and the
    // next call tries again.
    static const Lv2World loaded = [] {
        Lv2World w;
        w.world = lilv_world_new();
        lilv_world_load_specifications(w.world);
        lilv_world_load_plugin_classes(w.world);
        // The trailing slash is needed: lilv takes a bundle URI as a directory.
        LilvNode* bundle = lilv_new_file_uri(w.world, nullptr, VELTRANE_LV2_BUNDLE "/");
        lilv_world_load_bundle(w.world, bundle);
        lilv_node_free(bundle);
        LilvNode* uri = lilv_new_uri(w.world, "https://veltrane.org/plugins/veltrane");
        w.plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(w.world), uri);
        lilv_node_free(uri);
        if (w.plugin == nullptr) {
            throw std::runtime_error("lilv does not find the plug-in in " VELTRANE_LV2_BUNDLE);
        }
        return w;
    }();
    return loaded;
}

Lv2SearchPath::Lv2SearchPath() {
    // mkdtemp writes the chosen name over the six X's in place, so the pattern has to be a
    // writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "veltrane-lv2-path-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a scratch folder for LV2_PATH");
    }
    path_ = pattern;
    std::filesystem::create_directory_symlink(VELTRANE_LV2_BUNDLE, path_ / "veltrane.lv2");
    for (const char* bundle : lv2_spec_bundles) {
        std::filesystem::create_directory_symlink(lv2_spec_root / bundle, path_ / bundle);
    }
}

Lv2SearchPath::~Lv2SearchPath() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    // remove_all deletes the symlinks themselves and does not follow them into the bundle or the
    // specifications.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string Lv2SearchPath::environment() const { return "LV2_PATH=" + shell_quoted(path_.string()); }

LV2_URID_Map* lv2_urid_map() {
    static LV2_URID_Map map{nullptr, map_uri};
    return &map;
}

LV2_URID_Unmap* lv2_urid_unmap() {
    static LV2_URID_Unmap unmap{nullptr, unmap_urid};
    return &unmap;
}

LV2_URID lv2_urid(const char* uri) { return map_uri(nullptr, uri); }

Lv2TestInstance::Lv2TestInstance(double sample_rate, std::uint32_t max_frames, bool urid_map) {
    // Static, so the features outlive every instance that may hold on to them. LV2 wants the list
    // to end in a null pointer, even when it is empty.
    static const LV2_Feature map_feature{LV2_URID__map, lv2_urid_map()};
    static const LV2_Feature unmap_feature{LV2_URID__unmap, lv2_urid_unmap()};
    static const LV2_Feature* const features[] = {&map_feature, &unmap_feature, nullptr};
    static const LV2_Feature* const no_features[] = {nullptr};
    instance_ = lilv_plugin_instantiate(lv2_world().plugin, sample_rate, urid_map ? features : no_features);
    if (instance_ == nullptr) {
        throw std::runtime_error("lilv_plugin_instantiate failed");
    }
    // Inputs are ports 0 and 1, outputs 2 and 3. The plug-in keeps these raw addresses, so the
    // vectors must not be resized afterwards.
    for (int c = 0; c < 2; ++c) {
        in_[c].assign(max_frames, 0.0f);
        out_[c].assign(max_frames, 0.0f);
        lilv_instance_connect_port(instance_, static_cast<std::uint32_t>(c), in_[c].data());
        lilv_instance_connect_port(instance_, static_cast<std::uint32_t>(c + 2), out_[c].data());
    }
    // Starting values for ports 4, 5 and 6 in that order. The ports point straight into controls_,
    // so a value written through control() is there for the next run without reconnecting.
    controls_ = {0.0f, 0.0f, 50.0f};
    for (std::uint32_t p = gain; p <= softness; ++p) {
        lilv_instance_connect_port(instance_, p, &control(p));
    }
}

Lv2TestInstance::~Lv2TestInstance() {
    deactivate();
    lilv_instance_free(instance_);
}

void Lv2TestInstance::activate() {
    lilv_instance_activate(instance_);
    active_ = true;
}

// The flag lets a test deactivate by hand and the destructor call this again without a second
// deactivate reaching the plug-in.
void Lv2TestInstance::deactivate() {
    if (active_) {
        lilv_instance_deactivate(instance_);
        active_ = false;
    }
}

void Lv2TestInstance::run(std::uint32_t frames, float value) {
    for (int c = 0; c < 2; ++c) {
        // `frames` must not exceed the max_frames given to the constructor, which fixed the buffer
        // size. Samples past `frames` keep their old values.
        std::fill(in_[c].begin(), in_[c].begin() + frames, value);
    }
    lilv_instance_run(instance_, frames);
}

void Lv2TestInstance::connect_in_place() {
    for (int c = 0; c < 2; ++c) {
        lilv_instance_connect_port(instance_, static_cast<std::uint32_t>(c + 2), in_[c].data());
        // From here on the plug-in writes its output into in_, so results are read through in().
        // out_ is just a snapshot of the inputs at this moment.
        out_[c] = in_[c];
    }
}

void Lv2TestInstance::disconnect(std::uint32_t port) { lilv_instance_connect_port(instance_, port, nullptr); }

const LV2_State_Interface* Lv2TestInstance::state_interface() const {
    return static_cast<const LV2_State_Interface*>(lilv_instance_get_extension_data(instance_, LV2_STATE__interface));
}

std::optional<Lv2TestInstance::Stored> Lv2TestInstance::save() {
    const LV2_State_Interface* iface = state_interface();
    if (iface == nullptr) {
        return std::nullopt;
    }
    std::optional<Stored> stored;
    const auto store = [](LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t type,
                          uint32_t flags) -> LV2_State_Status {
        auto& out = *static_cast<std::optional<Stored>*>(handle);
        // The bytes are copied because the plug-in's pointer need not outlive the callback. If
        // several properties are stored, the last one wins.
        out = Stored{std::string(static_cast<const char*>(value), size), key, type, flags};
        return LV2_STATE_SUCCESS;
    };
    if (iface->save(lilv_instance_get_handle(instance_), store, &stored, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE,
                    nullptr) != LV2_STATE_SUCCESS) {
        return std::nullopt;
    }
    return stored;
}

std::string Lv2TestInstance::save_document() {
    const std::optional<Stored> stored = save();
    // A failed save, an empty value and a value without its final NUL all give an empty string.
    // The three bytes '{', '}', NUL come back as "{}".
    if (!stored || stored->value.empty() || stored->value.back() != '\0') {
        return {};
    }
    return stored->value.substr(0, stored->value.size() - 1);
}

LV2_State_Status Lv2TestInstance::restore(const std::string& value, std::optional<LV2_URID> type) {
    const LV2_State_Interface* iface = state_interface();
    if (iface == nullptr) {
        return LV2_STATE_ERR_UNKNOWN;
    }
    // The bytes are handed over exactly as given, with size() as their length, so a terminating
    // NUL counts only if the caller put it in the string. Stored::value from save() already has
    // it.
    RestoreSource source{&value, type.value_or(lv2_urid(LV2_ATOM__String))};
    const auto retrieve = [](LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type_out,
                             uint32_t* flags) -> const void* {
        const auto& s = *static_cast<const RestoreSource*>(handle);
        if (key != lv2_urid(state_key)) {
            return nullptr;
        }
        *size = s.value->size();
        *type_out = s.type;
        *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
        return s.value->data();
    };
    return iface->restore(lilv_instance_get_handle(instance_), retrieve, &source, 0, nullptr);
}

LV2_State_Status Lv2TestInstance::restore_ports_only() {
    const LV2_State_Interface* iface = state_interface();
    if (iface == nullptr) {
        return LV2_STATE_ERR_UNKNOWN;
    }
    // Answers null for every key and leaves the handle alone, which is why a null handle will do
    // below.
    const auto retrieve = [](LV2_State_Handle, uint32_t, size_t*, uint32_t*, uint32_t*) -> const void* {
        return nullptr;
    };
    return iface->restore(lilv_instance_get_handle(instance_), retrieve, nullptr, 0, nullptr);
}

} // namespace veltrane::test


#endif
