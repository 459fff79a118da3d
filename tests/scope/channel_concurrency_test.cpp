/*
 * Runs one pushing thread against one draining thread on a small ring and checks that the numbered
 * frames arrive complete and in order. The producer mixes single and bulk pushes and retries
 * whatever did not fit. An atomic flag tells the draining loop that pushing has ended.
 */
#include "scope/channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace veltrane {
namespace {

// A producer that never pushes into a full ring must see every frame arrive
// exactly once, in order, while another thread drains concurrently.
TEST(ScopeChannelConcurrency, NoFrameLostOrDuplicatedWhileTheRingHasRoom) {
    // Every number up to 200000 is exact in a float, which holds integers up to 2^24, so pre_clip
    // can serve as a sequence number.
    constexpr int total = 200000;
    auto [producer, consumer] = channel(1024);
    std::atomic<bool> done{false};
    std::thread audio([&, p = producer]() mutable {
        int next = 0;
        std::vector<ScopeFrame> burst(7);
        while (next < total) {
            if (next % 3 == 0) {
                if (p.push({static_cast<float>(next), 0.0f})) {
                    ++next;
                }
            } else {
                const int n = std::min<int>(7, total - next);
                for (int i = 0; i < n; ++i) {
                    burst[i] = {static_cast<float>(next + i), 0.0f};
                }
                // Advances by the count stored, so frames that did not fit are built again in a
                // later round.
                next += static_cast<int>(p.push_bulk(burst.data(), n));
            }
        }
        done.store(true, std::memory_order_release);
    });
    std::vector<ScopeFrame> history;
    history.reserve(total);
    while (!done.load(std::memory_order_acquire) || history.size() < static_cast<std::size_t>(total)) {
        consumer.drain_into(history);
    }
    // Joining comes before the assertions, since a failed one returns early and destroying a
    // joinable thread terminates the program.
    audio.join();
    ASSERT_EQ(history.size(), static_cast<std::size_t>(total));
    for (int i = 0; i < total; ++i) {
        ASSERT_EQ(history[i].pre_clip, static_cast<float>(i));
    }
}

} // namespace
} // namespace veltrane
