/*
 * Creates the two ends of one scope ring and drains the reading end under a mutex that copies of
 * the consumer share.
 */
#include "scope/channel.h"

namespace veltrane {

ScopeConsumer::ScopeConsumer(std::shared_ptr<ScopeRing> ring)
    : shared_(std::make_shared<Shared>()) {
    shared_->ring = std::move(ring);
}

void ScopeConsumer::drain_into(std::vector<ScopeFrame>& history) const {
    std::lock_guard lock(shared_->mutex);
    ScopeFrame frame{};
    while (shared_->ring->try_pop(frame)) {
        history.push_back(frame);
    }
}

std::pair<ScopeProducer, ScopeConsumer> channel(std::size_t capacity) {
    // Both ends hold a reference, so the ring outlives whichever goes first.
    auto ring = std::make_shared<ScopeRing>(capacity);
    return {ScopeProducer(ring), ScopeConsumer(ring)};
}

} // namespace veltrane
