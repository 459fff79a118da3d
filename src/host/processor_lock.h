#pragma once

#include <atomic>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace veltrane {

// Serialises the processor's initialize, reset, deinitialize and processing
// calls. A mutex would let the audio thread sleep, or make a futex system call
// when it releases a lock the main thread waits on. Here the audio side only
// ever spins, and only while the main thread is inside one of those calls, which
// do no work; the main side yields while the audio thread processes a sub-block.
class ProcessorLock {
public:
    // [audio-thread] real-time safe: no system call, no sleep.
    void lock_audio() noexcept {
        bool expected = false;
        while (!held_.compare_exchange_weak(expected, true, std::memory_order_acquire, std::memory_order_relaxed)) {
            expected = false;
#if defined(__x86_64__) || defined(__i386__)
            _mm_pause();
#elif defined(__aarch64__)
            asm volatile("yield");
#endif
        }
    }

    // [main-thread]
    void lock() noexcept {
        bool expected = false;
        while (!held_.compare_exchange_weak(expected, true, std::memory_order_acquire, std::memory_order_relaxed)) {
            expected = false;
            std::this_thread::yield();
        }
    }

    void unlock() noexcept { held_.store(false, std::memory_order_release); }

private:
    std::atomic<bool> held_{false};
};

// Scoped audio-side hold of a ProcessorLock.
class AudioLockGuard {
public:
    explicit AudioLockGuard(ProcessorLock& lock) noexcept : lock_(lock) { lock_.lock_audio(); }
    ~AudioLockGuard() { lock_.unlock(); }
    AudioLockGuard(const AudioLockGuard&) = delete;
    AudioLockGuard& operator=(const AudioLockGuard&) = delete;

private:
    ProcessorLock& lock_;
};

} // namespace veltrane
