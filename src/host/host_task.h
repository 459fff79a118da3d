#pragma once

#include <atomic_queue/atomic_queue.h>

#include <cstdint>

namespace veltrane {

// Work that must run on the host's main thread.
struct HostTask {
    enum class Kind : std::uint8_t {
        plugin_task,
        all_values_changed,
        value_changed,      // hash, value
        modulation_changed, // hash, value (normalized offset)
        latency_changed,
        voice_info_changed,
        rescan_values,
        restart_request, // flags
        resize_request,
    };

    Kind kind = Kind::plugin_task;
    std::uint32_t hash = 0;
    float value = 0.0f;
    std::int32_t flags = 0;
};

// Bounded lock-free multi-producer queue of main-thread tasks; a full queue
// refuses the new task.
class HostTaskQueue {
public:
    static constexpr unsigned capacity = 4096;

    // [any thread] real-time safe.
    [[nodiscard]] bool push(const HostTask& task) noexcept { return queue_.try_push(HostTask(task)); }
    // [main-thread]
    [[nodiscard]] bool pop(HostTask& task) noexcept { return queue_.try_pop(task); }

private:
    atomic_queue::AtomicQueue2<HostTask, capacity> queue_;
};

} // namespace veltrane
