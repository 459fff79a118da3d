/*
 * Hosts a stereo LV2 plug-in through lilv: finds it in its bundle, connects its ports, runs audio
 * through it, and saves or restores its state. load() comes first, then load_state() and
 * set_parameter(), then activate(), process() for each block, and deactivate(). Control values
 * live in controls_, which the instance reads directly through its connected ports. The state
 * passes as one string through two C callbacks, store_property() and retrieve_property().
 * baseline_ keeps the values from creation or the last state load, so that activate() can rebuild
 * the instance at another rate and then apply later changes.
 */
#include "lv2_backend.h"

#include "render_error.h"
#include "state_file.h"

#include <lv2/atom/atom.h>
#include <lv2/state/state.h>
#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

namespace veltrane::render {
namespace {

// load() runs before a sample rate is given; activate() replaces the instance if the rate differs.
constexpr double provisional_sample_rate = 48000.0;
constexpr char units_prefix[] = "http://lv2plug.in/ns/extensions/units#";

// A node for a URI, freed with its scope.
class UriNode {
public:
    UriNode(LilvWorld* world, const char* uri) : node_(lilv_new_uri(world, uri)) {}
    ~UriNode() { lilv_node_free(node_); }
    // A copy would free the same node a second time.
    UriNode(const UriNode&) = delete;
    UriNode& operator=(const UriNode&) = delete;
    const LilvNode* get() const { return node_; }

private:
    LilvNode* node_;
};

std::string_view trim(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!text.empty() && space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && space(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// A number as typed into a host's field, its unit optional; NaN and anything else is refused.
std::optional<float> parse_value(std::string_view text, bool percent) {
    text = trim(text);
    // A percentage stays on the scale it was typed in: "50 %" gives 50, not 0.5.
    if (percent) {
        while (!text.empty() && (text.back() == '%' || text.back() == ' ')) {
            text.remove_suffix(1);
        }
    } else {
        // The space is part of the suffix, so "3 dB" is read as 3, while "3dB" keeps its unit and
        // is refused below.
        while (text.ends_with(" dB")) {
            text.remove_suffix(3);
        }
    }
    // std::from_chars takes a minus sign but no plus sign.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    float value = 0.0f;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up: "3 x" stops after the 3 and is refused, as is a number too
    // large for a float.
    if (text.empty() || end != text.data() + text.size() || error != std::errc() || std::isnan(value)) {
        return std::nullopt;
    }
    return value;
}

// Reaches store_property() as its handle: the type to look for, and the document once one is
// found.
struct StoredProperties {
    LV2_URID string_type;
    std::optional<std::string> document;
};

// Called by the plug-in for each property it saves. Keeps the first string and ignores the rest,
// yet reports success for those too, so that the save goes on. The key is not looked at.
LV2_State_Status store_property(LV2_State_Handle handle, uint32_t, const void* value, size_t size, uint32_t type,
                                uint32_t) {
    auto& stored = *static_cast<StoredProperties*>(handle);
    if (type == stored.string_type && size > 0 && !stored.document) {
        try {
            stored.document.emplace(static_cast<const char*>(value), size - 1); // without the NUL
        } catch (...) {
            // An exception must not pass through the plug-in's C interface, so a failed copy
            // becomes a status.
            return LV2_STATE_ERR_NO_SPACE;
        }
    }
    return LV2_STATE_SUCCESS;
}

struct RetrievedProperty {
    const std::string* document; // with its NUL
    LV2_URID string_type;
};

// Called by the plug-in during a restore. Whatever key it asks for, it gets the document, through
// a pointer that is valid only while restore_document() holds the string. The size counts the NUL,
// so "{}" is given as 3 bytes.
const void* retrieve_property(LV2_State_Handle handle, uint32_t, size_t* size, uint32_t* type, uint32_t* flags) {
    const auto& property = *static_cast<const RetrievedProperty*>(handle);
    *size = property.document->size();
    *type = property.string_type;
    *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
    return property.document->data();
}

} // namespace

Lv2Backend::Lv2Backend() = default;

Lv2Backend::~Lv2Backend() { close(); }

void Lv2Backend::load(const std::filesystem::path& module) {
    std::error_code error;
    if (!std::filesystem::is_directory(module, error)) {
        throw RenderError("plug-in not found: " + module.string());
    }
    // The bundle URI is compared as a whole further down, and LV2 bundle URIs end with a slash.
    // From the directory /p, "x/../a.lv2" becomes "/p/a.lv2/".
    std::string bundle = std::filesystem::absolute(module).lexically_normal().string();
    if (!bundle.ends_with('/')) {
        bundle += '/';
    }
    world_ = lilv_world_new();
    LilvNode* bundle_uri = lilv_new_file_uri(world_, nullptr, bundle.c_str());
    lilv_world_load_bundle(world_, bundle_uri);
    const LilvPlugins* plugins = lilv_world_get_all_plugins(world_);
    LILV_FOREACH (plugins, i, plugins) {
        const LilvPlugin* candidate = lilv_plugins_get(plugins, i);
        if (lilv_node_equals(lilv_plugin_get_bundle_uri(candidate), bundle_uri)) {
            plugin_ = candidate;
            break;
        }
    }
    lilv_node_free(bundle_uri);
    // On this and the later errors world_ stays set, and close() frees it.
    if (plugin_ == nullptr) {
        throw RenderError(module.string() + " contains no LV2 plug-in");
    }
    if (LilvNode* name = lilv_plugin_get_name(plugin_)) {
        name_ = lilv_node_as_string(name);
        lilv_node_free(name);
    }
    LilvNodes* required = lilv_plugin_get_required_features(plugin_);
    LILV_FOREACH (nodes, i, required) {
        const std::string feature = lilv_node_as_uri(lilv_nodes_get(required, i));
        // A plug-in must not be instantiated without a feature it requires, so one that needs more
        // than URI mapping is refused before instantiate().
        if (feature != LV2_URID__map && feature != LV2_URID__unmap) {
            lilv_nodes_free(required);
            throw RenderError(module.string() + " requires the LV2 feature " + feature +
                              ", which veltrane-render does not offer");
        }
    }
    lilv_nodes_free(required);
    // The ports come before the instance, because instantiate() connects the controls found here.
    // The baseline comes last and records their start values.
    find_ports();
    instantiate(provisional_sample_rate);
    remember_baseline();
}

// Must run whenever the instance has taken the current values as part of its state, since
// activate() puts these back on the ports before it restores that state into a new instance.
void Lv2Backend::remember_baseline() {
    baseline_.clear();
    for (const Control& c : controls_) {
        baseline_.push_back(c.value);
    }
}

void Lv2Backend::find_ports() {
    const UriNode audio(world_, LV2_CORE__AudioPort);
    const UriNode control(world_, LV2_CORE__ControlPort);
    const UriNode input(world_, LV2_CORE__InputPort);
    const UriNode output(world_, LV2_CORE__OutputPort);
    const UriNode unit(world_, "http://lv2plug.in/ns/extensions/units#unit");
    const std::uint32_t count = lilv_plugin_get_num_ports(plugin_);
    std::vector<float> minimum(count), maximum(count), defaults(count);
    lilv_plugin_get_port_ranges_float(plugin_, minimum.data(), maximum.data(), defaults.data());
    for (std::uint32_t index = 0; index < count; ++index) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin_, index);
        const bool is_input = lilv_port_is_a(plugin_, port, input.get());
        // An output control port, or a port of another type, ends in the error below rather than
        // staying unconnected.
        if (lilv_port_is_a(plugin_, port, audio.get()) &&
            (is_input || lilv_port_is_a(plugin_, port, output.get()))) {
            (is_input ? audio_inputs_ : audio_outputs_).push_back(index);
        } else if (lilv_port_is_a(plugin_, port, control.get()) && is_input) {
            Control c{lilv_node_as_string(lilv_port_get_symbol(plugin_, port)), "", index, minimum[index],
                      maximum[index], Unit::none, defaults[index]};
            if (LilvNode* name = lilv_port_get_name(plugin_, port)) {
                c.name = lilv_node_as_string(name);
                lilv_node_free(name);
            }
            if (LilvNodes* units = lilv_port_get_value(plugin_, port, unit.get())) {
                const std::string uri = lilv_nodes_size(units) > 0
                                            ? lilv_node_as_string(lilv_nodes_get_first(units))
                                            : "";
                c.unit = uri == std::string(units_prefix) + "db"   ? Unit::decibels
                         : uri == std::string(units_prefix) + "pc" ? Unit::percent
                                                                   : Unit::none;
                lilv_nodes_free(units);
            }
            // lilv gives NaN for a default the plug-in does not state. The start value is then the
            // minimum, or 0 when that is missing too.
            if (std::isnan(c.value)) {
                c.value = std::isnan(c.minimum) ? 0.0f : c.minimum;
            }
            controls_.push_back(c);
        } else {
            throw RenderError("the plug-in has a port veltrane-render cannot serve (index " + std::to_string(index) +
                              "); only audio ports and input controls are supported");
        }
    }
    // process() connects exactly two buffers each way.
    if (audio_inputs_.size() != 2 || audio_outputs_.size() != 2) {
        throw RenderError("the plug-in has " + std::to_string(audio_inputs_.size()) + " audio inputs and " +
                          std::to_string(audio_outputs_.size()) + " outputs; only stereo plug-ins are supported");
    }
}

void Lv2Backend::instantiate(double sample_rate) {
    instance_ = lilv_plugin_instantiate(plugin_, sample_rate, features_);
    if (instance_ == nullptr) {
        throw RenderError("cannot create the plug-in " + name_ + " at " + std::to_string(sample_rate) + " Hz");
    }
    sample_rate_ = sample_rate;
    // The instance keeps these pointers, so a later write to c.value reaches the plug-in at its
    // next run without another call. Audio ports wait for process(), which has the buffers.
    for (Control& c : controls_) {
        lilv_instance_connect_port(instance_, c.index, &c.value);
    }
}

std::string Lv2Backend::description() const { return (name_.empty() ? "(no plug-in)" : name_) + " (LV2)"; }

// Compares the port's display name, not its symbol, and exactly, case included; the first match
// wins.
const Lv2Backend::Control& Lv2Backend::find_control(std::string_view name) const {
    for (const Control& c : controls_) {
        if (c.name == name) {
            return c;
        }
    }
    throw RenderError("the plug-in has no parameter named \"" + std::string(name) + "\"");
}

void Lv2Backend::set_parameter(std::string_view name, std::string_view text) {
    if (active_) {
        throw RenderError("parameters are set before activation");
    }
    // find_control() returns const because parameter_text() shares it; the control itself is not
    // const and may be written here.
    auto& control = const_cast<Control&>(find_control(name));
    const std::optional<float> value = parse_value(text, control.unit == Unit::percent);
    // The number is stored as typed, even outside the port's range; refused text leaves the old
    // value in place.
    if (!value) {
        throw UsageError("the plug-in does not accept '" + std::string(text) + "' as a value for " + control.name);
    }
    control.value = *value;
}

// A bound that is NaN, because the plug-in states none, has no effect: std::fmax and std::fmin
// return the other argument.
std::string Lv2Backend::parameter_text(std::string_view name) const {
    const Control& control = find_control(name);
    // The plug-in limits a port's value to its range; show what it uses.
    const float value = std::fmin(std::fmax(control.value, control.minimum), control.maximum);
    char text[64];
    switch (control.unit) {
    // For example, -0.004 times 100 rounds to zero and shows as "0.00 dB", while -0.006 rounds to
    // -1 there and shows as "-0.01 dB".
    case Unit::decibels:
        // As the plug-ins' own texts: whatever rounds to zero shows as "0.00", never "-0.00".
        std::snprintf(text, sizeof text, "%.2f dB",
                      static_cast<double>(std::round(value * 100.0f) == 0.0f ? 0.0f : value));
        break;
    case Unit::percent:
        std::snprintf(text, sizeof text, "%.0f%%", static_cast<double>(value));
        break;
    case Unit::none:
        std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
        break;
    }
    return text;
}

// Asks the instance for its state through store_property(). A save that reports success but stored
// no string counts as failed too.
std::string Lv2Backend::document() const {
    const auto* state = static_cast<const LV2_State_Interface*>(
        lilv_instance_get_extension_data(instance_, LV2_STATE__interface));
    if (state == nullptr) {
        throw RenderError("the plug-in cannot save its state");
    }
    // urid() uses the same table as the map feature given to the plug-in, so both sides have the
    // same number for the string type.
    StoredProperties stored{urid(LV2_ATOM__String), std::nullopt};
    if (state->save(lilv_instance_get_handle(instance_), store_property, &stored,
                    LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features_) != LV2_STATE_SUCCESS ||
        !stored.document) {
        throw RenderError("the plug-in failed to save its state");
    }
    return *stored.document;
}

void Lv2Backend::restore_document(const std::string& document) {
    const auto* state = static_cast<const LV2_State_Interface*>(
        lilv_instance_get_extension_data(instance_, LV2_STATE__interface));
    if (state == nullptr) {
        throw RenderError("the plug-in cannot load a state");
    }
    // An LV2 string counts its NUL. This copy must outlive the restore() call, as the property
    // only points to it.
    const std::string with_nul = document + '\0';
    RetrievedProperty property{&with_nul, urid(LV2_ATOM__String)};
    if (state->restore(lilv_instance_get_handle(instance_), retrieve_property, &property, 0, features_) !=
        LV2_STATE_SUCCESS) {
        throw RenderError("the plug-in rejected the state");
    }
}

std::vector<std::uint8_t> Lv2Backend::save_state() const { return framed_state(document()); }

void Lv2Backend::take_port_values(const std::string& document) {
    // Parses without exceptions: text that is not JSON gives a discarded value, which is no
    // object, and the ports stay as they are.
    const nlohmann::json parsed = nlohmann::json::parse(document, nullptr, false);
    if (!parsed.is_object() || !parsed.contains("params") || !parsed["params"].is_object()) {
        return; // the plug-in judges the document
    }
    // A control that the document does not mention, or gives no number for, keeps its value.
    for (Control& c : controls_) {
        const auto member = parsed["params"].find(c.symbol);
        if (member != parsed["params"].end() && member->is_object() && member->contains("f32") &&
            (*member)["f32"].is_number()) {
            // The document holds percentages as fractions: 0.25 becomes 25 on a percent port,
            // while a dB value is taken unchanged.
            c.value = (*member)["f32"].get<float>() * (c.unit == Unit::percent ? 100.0f : 1.0f);
        }
    }
}

void Lv2Backend::load_state(const std::vector<std::uint8_t>& bytes) {
    const std::string document(framed_document(bytes));
    // Copied before the ports change, so that they can be put back if the plug-in rejects the
    // document.
    std::vector<float> before;
    for (const Control& c : controls_) {
        before.push_back(c.value);
    }
    take_port_values(document);
    try {
        restore_document(document);
    } catch (...) {
        for (std::size_t i = 0; i < controls_.size(); ++i) {
            controls_[i].value = before[i];
        }
        throw;
    }
    // From here the loaded values are the baseline; what set_parameter() writes afterwards is a
    // change on top of them.
    remember_baseline();
}

void Lv2Backend::activate(double sample_rate, std::uint32_t) {
    if (sample_rate != sample_rate_) {
        // LV2 fixes the rate at instantiation. The new instance gets the old one's state while
        // its ports hold what the old one last took as given, then the values set since, so
        // that it sees the same changes the old one would have.
        const std::string carried = document();
        lilv_instance_free(instance_);
        // Cleared at once, so that close() cannot free the old instance again if a step below
        // throws before the new one is in place.
        instance_ = nullptr;
        std::vector<float> current;
        for (std::size_t i = 0; i < controls_.size(); ++i) {
            current.push_back(controls_[i].value);
            controls_[i].value = baseline_[i];
        }
        instantiate(sample_rate);
        restore_document(carried);
        // With 3 dB from the state and 6 dB set later, the port holds 3 during the restore above
        // and 6 from the first block on.
        for (std::size_t i = 0; i < controls_.size(); ++i) {
            controls_[i].value = current[i];
        }
    }
    lilv_instance_activate(instance_);
    // From now until deactivate(), set_parameter() refuses changes.
    active_ = true;
}

// Needs activate() first. The buffers may differ from block to block, so both channels are
// connected anew before each run.
void Lv2Backend::process(const float* const input[2], float* const output[2], std::uint32_t frames) {
    // LV2 input ports are read-only to the plug-in; lilv's signature is not const.
    for (int c = 0; c < 2; ++c) {
        lilv_instance_connect_port(instance_, audio_inputs_[static_cast<std::size_t>(c)],
                                   const_cast<float*>(input[c]));
        lilv_instance_connect_port(instance_, audio_outputs_[static_cast<std::size_t>(c)], output[c]);
    }
    lilv_instance_run(instance_, frames);
}

// Does nothing when not active, so close() can call it in either state. Parameters may be set
// again afterwards.
void Lv2Backend::deactivate() {
    if (active_) {
        lilv_instance_deactivate(instance_);
        active_ = false;
    }
}

// The order matters: the instance goes before controls_, whose values its ports point to, and
// before the world, which owns plugin_. It also cleans up after a load() that stopped halfway, and
// a second call finds nothing left to free.
void Lv2Backend::close() noexcept {
    if (instance_ != nullptr) {
        deactivate();
        lilv_instance_free(instance_);
        instance_ = nullptr;
    }
    plugin_ = nullptr;
    controls_.clear();
    if (world_ != nullptr) {
        lilv_world_free(world_);
        world_ = nullptr;
    }
}

// Numbers start at 1, since 0 tells the plug-in that mapping failed. The first URI gets 1, the
// next 2, and a known one gets its earlier number again.
LV2_URID Lv2Backend::map_uri(LV2_URID_Map_Handle handle, const char* uri) noexcept {
    auto* self = static_cast<Lv2Backend*>(handle);
    try {
        const auto [it, inserted] = self->urids_.try_emplace(uri, static_cast<LV2_URID>(self->uris_.size() + 1));
        if (inserted) {
            self->uris_.emplace_back(uri);
        }
        return it->second;
    } catch (...) {
        return 0;
    }
}

// Number 1 is uris_[0]; 0 and numbers not yet given out return null.
const char* Lv2Backend::unmap_urid(LV2_URID_Unmap_Handle handle, LV2_URID urid) noexcept {
    const auto* self = static_cast<const Lv2Backend*>(handle);
    return urid >= 1 && urid <= self->uris_.size() ? self->uris_[urid - 1].c_str() : nullptr;
}

} // namespace veltrane::render
