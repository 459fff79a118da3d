#pragma once

#include "scope/scope_frame.h"
#include "scope/spsc_ring.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace veltrane {

using ScopeRing = SpscRing<ScopeFrame>;

// The writing end of the scope ring; used only on the audio thread.
class ScopeProducer {
public:
    explicit ScopeProducer(std::shared_ptr<ScopeRing> ring) : ring_(std::move(ring)) {}

    // [audio-thread] real-time safe. False when the ring is full: the frame is dropped.
    [[nodiscard]] bool push(ScopeFrame frame) noexcept { return ring_->try_push(frame); }
    // [audio-thread] real-time safe. Stores what fits with one publication.
    [[nodiscard]] std::size_t push_bulk(const ScopeFrame* frames, std::size_t count) noexcept {
        return ring_->try_push_bulk(frames, count);
    }
    // [audio-thread] real-time safe. Free slots to fill in place, then publish
    // the filled ones at once: frames need not be built where none fit.
    [[nodiscard]] ScopeRing::Reservation reserve(std::size_t count) noexcept { return ring_->reserve(count); }
    void publish(std::size_t count) noexcept { ring_->publish(count); }

private:
    std::shared_ptr<ScopeRing> ring_;
};

// Shared handle to the mutex-guarded reading end. Copies share the same ring
// and the same mutex; never used on the audio thread.
class ScopeConsumer {
public:
    explicit ScopeConsumer(std::shared_ptr<ScopeRing> ring);

    // Appends every frame that can be read, oldest first; each popped slot is
    // released to the producer at once. Never shortens the history.
    void drain_into(std::vector<ScopeFrame>& history) const;

private:
    struct Shared {
        std::mutex mutex;
        std::shared_ptr<ScopeRing> ring;
    };
    std::shared_ptr<Shared> shared_;
};

std::pair<ScopeProducer, ScopeConsumer> channel(std::size_t capacity);

} // namespace veltrane
