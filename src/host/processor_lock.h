#pragma once

#include <atomic>
#include <mutex>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace veltrane {

// Serialises the processor's initialize, deinitialize and state loads (the main side) with its
// processing (the audio side). Each processing call takes the audio side, so its cost is paid
// per call: here it is two plain stores and a load. The main side, rare, pays instead: it
// announces itself, makes every thread of the process pass a full memory barrier
// (process_barrier), then waits for a call in progress to end. Either the audio side's
// "busy" store is then visible to it, or the audio side's later load sees the announcement and
// steps back; the two never hold it together. Where the system offers no such barrier, both
// sides use an ordinary full fence, as a classic two-flag lock does.
//
// The audio side never sleeps, makes no system call and spins only while the main side is
// inside one of its calls, which do no work; the main side yields while a call is processed.
// One thread at a time takes the audio side (the host's processing thread); main-side callers
// exclude each other with a mutex.
class ProcessorLock {
public:
    ProcessorLock() noexcept;

    // [audio-thread] real-time safe: no system call, no sleep.
    void lock_audio() noexcept {
        for (;;) {
            busy_.store(true, std::memory_order_relaxed);
            if (asymmetric_) {
                std::atomic_signal_fence(std::memory_order_seq_cst);
            } else {
                std::atomic_thread_fence(std::memory_order_seq_cst);
            }
            if (!wanted_.load(std::memory_order_acquire)) {
                return;
            }
            busy_.store(false, std::memory_order_release);
            while (wanted_.load(std::memory_order_relaxed)) {
#if defined(__x86_64__) || defined(__i386__)
                _mm_pause();
#elif defined(__aarch64__)
                asm volatile("yield");
#endif
            }
        }
    }
    // [audio-thread] real-time safe.
    void unlock_audio() noexcept { busy_.store(false, std::memory_order_release); }

    // [main-thread] or any thread but the audio one.
    void lock();
    void unlock() noexcept;

private:
    std::atomic<bool> busy_{false};
    std::atomic<bool> wanted_{false};
    std::mutex main_side_;
    // Fixed at construction: whether the main side's barrier reaches the audio thread.
    bool asymmetric_;
};

// Scoped audio-side hold of a ProcessorLock.
class AudioLockGuard {
public:
    explicit AudioLockGuard(ProcessorLock& lock) noexcept : lock_(lock) { lock_.lock_audio(); }
    ~AudioLockGuard() { lock_.unlock_audio(); }
    AudioLockGuard(const AudioLockGuard&) = delete;
    AudioLockGuard& operator=(const AudioLockGuard&) = delete;

private:
    ProcessorLock& lock_;
};

} // namespace veltrane
