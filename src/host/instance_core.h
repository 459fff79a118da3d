#pragma once

#include "audio_config.h"
#include "host/background_worker.h"
#include "host/host_task.h"
#include "host/param_table.h"
#include "host/processor_lock.h"
#include "veltrane.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace veltrane {

// What a CLAP instance and a VST3 component share: the processor behind its
// lock, the parameter table, the audio layout and buffer configuration, the
// flags and the main-thread task queue. The format folders only translate.
//
// Threads: the processor and its lock are shared; the configuration and layout
// are written on the main thread under a short lock; the flags and the sample
// rate are atomics the audio thread reads.
class InstanceCore {
public:
    enum class Applied { unknown_param, unchanged, changed };

    InstanceCore();
    ~InstanceCore();
    InstanceCore(const InstanceCore&) = delete;
    InstanceCore& operator=(const InstanceCore&) = delete;

    VeltraneParams& params() noexcept { return *params_; }
    std::shared_ptr<VeltraneParams> shared_params() const noexcept { return params_; }
    ScopeConsumer scope_consumer() const { return processor_.scope_consumer(); }
    const ParamTable& table() const noexcept { return table_; }
    HostTaskQueue& tasks() noexcept { return tasks_; }

    // Applies a host value (normalized, as a double) or a modulation amount to
    // the parameter with that hash, retargeting its smoother when the value
    // changed and a sample rate is known. The caller posts the notice.
    // [any thread] real-time safe.
    Applied apply_host_value(std::uint32_t hash, double value) noexcept;
    Applied apply_modulation(std::uint32_t hash, double amount) noexcept;

    // The steps of activation shared by both formats: snap the smoothers with
    // the new rate, initialise the processor, keep the configuration.
    bool activate(const BufferConfig& config);
    void deactivate();
    // Asks for the processor's reset, which the next processing call carries out before its
    // first sample. [any thread] real-time safe.
    void reset_processor() noexcept;

    std::optional<BufferConfig> buffer_config() const;
    // Stores the configuration without activating (VST3 setupProcessing).
    void store_buffer_config(const BufferConfig& config);
    AudioLayout layout() const;
    void set_layout(const AudioLayout& layout);

    bool is_active() const noexcept { return active_.load(std::memory_order_relaxed); }
    void set_active(bool active) noexcept { active_.store(active, std::memory_order_relaxed); }
    bool is_processing() const noexcept { return processing_.load(std::memory_order_relaxed); }
    void set_processing(bool processing) noexcept;
    ProcessStatus last_status() const noexcept { return last_status_.load(std::memory_order_relaxed); }

    // Runs the processor on one sub-block under the processor lock. Inline: a small block's
    // call is mostly such fixed costs.
    // [audio-thread] real-time safe.
    void process_sub_block(const float* const* inputs, float* const* outputs, std::uint32_t count,
                           std::uint32_t frames, const Transport& transport) noexcept {
        AudioLockGuard lock(processor_lock_);
        if (reset_pending_.load(std::memory_order_acquire) && reset_pending_.exchange(false, std::memory_order_acq_rel)) {
            processor_.reset();
        }
        last_status_.store(processor_.process(inputs, outputs, count, frames, transport), std::memory_order_relaxed);
    }

    // The saved-state document of this instance. Throws only std::bad_alloc.
    std::string save_state() const;
    // Parses and applies a document; false (and nothing changed) when it does
    // not read. On success the caller posts the format's notices.
    bool load_state(std::string_view document);

private:
    void snap_all(float sample_rate) noexcept;

    Veltrane processor_;
    std::shared_ptr<VeltraneParams> params_;
    ParamTable table_;
    ProcessorLock processor_lock_;
    HostTaskQueue tasks_;

    mutable std::mutex config_mutex_;
    std::optional<BufferConfig> config_;
    AudioLayout layout_;

    std::atomic<float> sample_rate_{0.0f};
    std::atomic<bool> sample_rate_known_{false};
    std::atomic<bool> active_{false};
    std::atomic<bool> processing_{false};
    std::atomic<ProcessStatus> last_status_{ProcessStatus::normal};
    // A reset asked for, which the next processing call carries out.
    std::atomic<bool> reset_pending_{false};

    BackgroundWorker worker_;
};

} // namespace veltrane
