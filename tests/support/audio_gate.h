#pragma once

#include <atomic>
#include <thread>

namespace veltrane::test {

// Holds the audio thread between two processing calls while the main thread does
// what a plug-in format keeps apart from processing (a CLAP flush, an LV2 state restore).
class AudioGate {
public:
    // [main thread] Returns once the audio thread is waiting.
    void hold() {
        hold_requested_.store(true);
        while (!held_.load()) {
            std::this_thread::yield();
        }
    }
    // [main thread]
    void release() {
        hold_requested_.store(false);
        while (held_.load()) {
            std::this_thread::yield();
        }
    }
    // [audio thread] Between processing calls.
    void checkpoint() {
        if (!hold_requested_.load()) {
            return;
        }
        held_.store(true);
        while (hold_requested_.load()) {
            std::this_thread::yield();
        }
        held_.store(false);
    }

private:
    std::atomic<bool> hold_requested_{false};
    std::atomic<bool> held_{false};
};

} // namespace veltrane::test
