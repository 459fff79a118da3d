/*
 * Applies host values, modulation and saved state to the parameters, and sets up the processor for
 * the host's buffer configuration. Host changes find their parameter by hash and then give its
 * smoother a new target; saved state goes by string id. The sample rate is kept in atomics, so
 * these host changes read it without a lock. processor_lock_ covers setting up and tearing down
 * the processor, while config_mutex_ covers the stored configuration and layout.
 */
#include "host/instance_core.h"

#include "host/log.h"
#include "host/state_document.h"
#include "identity.h"

#include <cmath>
#include <mutex>

namespace veltrane {
namespace {

constexpr float min_editor_side = 1.0f;
constexpr float max_editor_side = 16384.0f;

// Both limits are themselves usable. NaN and infinity are refused, so a damaged document cannot
// set such a size.
bool usable_editor_side(float v) { return std::isfinite(v) && v >= min_editor_side && v <= max_editor_side; }

} // namespace

// table_ is built from *params_, so params_ must be initialized first. The order of declaration in
// the class decides that, not the order written here.
InstanceCore::InstanceCore() : params_(processor_.params()), table_(*params_) {}

InstanceCore::~InstanceCore() = default;

// Callers rely on the result: ClapInstance notifies the main thread only on changed.
InstanceCore::Applied InstanceCore::apply_host_value(std::uint32_t hash, double value) noexcept {
    const ParamTable::Entry* entry = table_.by_hash(hash);
    if (entry == nullptr) {
        return Applied::unknown_param;
    }
    // Limiting passes NaN through, and a NaN softness turns the audio into NaN.
    if (std::isnan(value)) {
        return Applied::unchanged;
    }
    if (!entry->param->apply_normalized(static_cast<float>(value))) {
        return Applied::unchanged;
    }
    // Before the first snap_all there is no sample rate to work out a ramp with. The smoother is
    // left alone then, and activation sets it to the current value.
    if (sample_rate_known_.load(std::memory_order_relaxed)) {
        entry->param->smoother().retarget(sample_rate_.load(std::memory_order_relaxed), entry->param->current_value());
    }
    return Applied::changed;
}

InstanceCore::Applied InstanceCore::apply_modulation(std::uint32_t hash, double amount) noexcept {
    const ParamTable::Entry* entry = table_.by_hash(hash);
    if (entry == nullptr) {
        return Applied::unknown_param;
    }
    // NaN is refused for the same reason as in apply_host_value.
    if (std::isnan(amount)) {
        return Applied::unchanged;
    }
    if (!entry->param->apply_modulation(static_cast<float>(amount))) {
        return Applied::unchanged;
    }
    if (sample_rate_known_.load(std::memory_order_relaxed)) {
        entry->param->smoother().retarget(sample_rate_.load(std::memory_order_relaxed), entry->param->current_value());
    }
    return Applied::changed;
}

void InstanceCore::snap_all(float sample_rate) noexcept {
    sample_rate_.store(sample_rate, std::memory_order_relaxed);
    sample_rate_known_.store(true, std::memory_order_relaxed);
    for (const ParamTable::Entry& e : table_.entries()) {
        // Starts each smoother at its parameter's value, so activation does not begin with a ramp
        // from an old one.
        e.param->smoother().snap(e.param->current_value());
    }
}

bool InstanceCore::activate(const BufferConfig& config) {
    // The layout is copied before processor_lock_ is taken, so config_mutex_ is already free when
    // the processor is initialized.
    const AudioLayout current = layout();
    snap_all(config.sample_rate);
    bool ok = false;
    {
        std::lock_guard lock(processor_lock_);
        ok = processor_.initialize(current, config);
    }
    store_buffer_config(config);
    return ok;
}

void InstanceCore::deactivate() {
    std::lock_guard lock(processor_lock_);
    processor_.deinitialize();
}

void InstanceCore::reset_processor() noexcept {
    // Hosts reset from the audio thread too (start of processing), and from other threads
    // while one may be processing: only the processing thread takes the audio side of the lock,
    // so the reset is left to it, at the start of its next call, before any sample.
    reset_pending_.store(true, std::memory_order_release);
}

// Hands out a copy, so the caller holds no lock while using it. load_state takes an empty result
// to mean that no configuration has been stored yet.
std::optional<BufferConfig> InstanceCore::buffer_config() const {
    std::lock_guard lock(config_mutex_);
    return config_;
}

void InstanceCore::store_buffer_config(const BufferConfig& config) {
    std::lock_guard lock(config_mutex_);
    config_ = config;
}

AudioLayout InstanceCore::layout() const {
    std::lock_guard lock(config_mutex_);
    return layout_;
}

void InstanceCore::set_layout(const AudioLayout& layout) {
    std::lock_guard lock(config_mutex_);
    layout_ = layout;
}

// Clears the last status on stop as well as on start, so a status from one run is not carried into
// the next.
void InstanceCore::set_processing(bool processing) noexcept {
    last_status_.store(ProcessStatus::normal, std::memory_order_relaxed);
    processing_.store(processing, std::memory_order_relaxed);
}

std::string InstanceCore::save_state() const {
    std::vector<std::pair<std::string, float>> values;
    for (const ParamTable::Entry& e : table_.entries()) {
        // The string id is written, not the hash, because load_state looks parameters up with
        // by_id.
        values.emplace_back(std::string(e.id), e.param->base_value());
    }
    const EditorState::Size size = params_->editor_state->size();
    std::vector<std::pair<std::string, std::string>> fields;
    // The editor size travels as a text field, under the one key that load_state accepts.
    fields.emplace_back(std::string(VeltraneParams::editor_state_key), write_editor_state(size.width, size.height));
    return write_state_document(identity::version, std::move(values), std::move(fields));
}

bool InstanceCore::load_state(std::string_view document) {
    const std::optional<StateDocument> doc = read_state_document(document);
    // Returns before anything is touched, so an unreadable document leaves the current parameters
    // and editor size as they were.
    if (!doc) {
        return false;
    }
    const std::optional<BufferConfig> config = buffer_config();
    for (const auto& [id, value] : doc->params) {
        const ParamTable::Entry* entry = table_.by_id(id);
        // An id the table does not know is skipped, and a parameter the document does not mention
        // keeps its value.
        if (entry == nullptr) {
            continue;
        }
        if (value.kind == StateParamValue::Kind::f32) {
            // A damaged or hand-edited project must not drive the clipper out
            // of its range (an infinite ceiling would turn the audio into NaN).
            entry->param->apply_plain(entry->param->range().clamp(value.f32));
        }
        // Without a stored configuration the smoothers can wait, since activate snaps them all.
        if (config) {
            entry->param->smoother().snap(entry->param->current_value());
        }
    }
    for (const auto& [key, text] : doc->fields) {
        if (key != VeltraneParams::editor_state_key) {
            log::warn("Unknown serialized field name: " + key +
                      " (this may not be accurate when using nested param structs)");
            continue;
        }
        const std::optional<std::pair<float, float>> size = read_editor_state(text);
        // Both sides must be usable or the present size stays: 0 by 600 is refused, because 0 is
        // below the minimum of 1.
        if (size && usable_editor_side(size->first) && usable_editor_side(size->second)) {
            params_->editor_state->set_size({size->first, size->second});
        }
    }
    if (config) {
        std::lock_guard lock(processor_lock_);
        // layout() takes config_mutex_ while processor_lock_ is held. Code that needs both must
        // keep this order, or two threads could wait for each other.
        if (processor_.initialize(layout(), *config)) {
            processor_.reset();
        }
    }
    // Unknown ids and fields do not fail the load, so a document with extra entries is still
    // accepted.
    return true;
}

} // namespace veltrane
