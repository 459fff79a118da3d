#include "host/processor_lock.h"

#if defined(__linux__)
#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace veltrane {
namespace {

#if defined(__linux__)

long membarrier(int command) noexcept { return ::syscall(SYS_membarrier, command, 0u, 0); }

// Registered once per process, on the first lock's construction (a main-thread call). A kernel,
// sandbox or emulator without the command leaves the ordinary fences in use.
bool register_barrier() noexcept {
    static const bool registered = [] {
        const long supported = membarrier(MEMBARRIER_CMD_QUERY);
        return supported > 0 && (supported & MEMBARRIER_CMD_PRIVATE_EXPEDITED) != 0 &&
               membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0;
    }();
    return registered;
}

// Every running thread of the process passes a full memory barrier before this returns.
void asymmetric_barrier() noexcept { (void)membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED); }

#else

bool register_barrier() noexcept { return false; }
void asymmetric_barrier() noexcept {}

#endif

} // namespace

ProcessorLock::ProcessorLock() noexcept : asymmetric_(register_barrier()) {}

void ProcessorLock::lock() {
    main_side_.lock();
    wanted_.store(true, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (asymmetric_) {
        // Once registered, the command does not fail.
        asymmetric_barrier();
    }
    while (busy_.load(std::memory_order_acquire)) {
        std::this_thread::yield();
    }
}

void ProcessorLock::unlock() noexcept {
    wanted_.store(false, std::memory_order_release);
    main_side_.unlock();
}

} // namespace veltrane
