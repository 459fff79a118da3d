/*
 * Main callers queue on the mutex, raise wanted_, then wait until busy_ clears.
 */
#include "host/processor_lock.h"

#include "host/process_barrier.h"

namespace veltrane {

ProcessorLock::ProcessorLock() noexcept : asymmetric_(process_barrier_available()) {}

void ProcessorLock::lock() {
    main_side_.lock();
    wanted_.store(true, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (asymmetric_) {
        process_barrier();
    }
    while (busy_.load(std::memory_order_acquire)) {
        std::this_thread::yield();
    }
}

void ProcessorLock::unlock() noexcept {
    // Cleared while the mutex is still held; afterwards, this store could erase the next caller's
    // announcement.
    wanted_.store(false, std::memory_order_release);
    main_side_.unlock();
}

} // namespace veltrane
