// The processor lock from both sides at once: the audio thread taking it for every call, and
// two main-side threads (a state load and an activation, say) taking it in between. The work
// inside is plain, unsynchronised memory, so an overlap shows as a wrong count here and as a
// data race under ThreadSanitizer, which CI runs this under.

#include "host/processor_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace veltrane::test {
namespace {

TEST(ProcessorLockConcurrency, NoTwoSidesHoldItTogetherAndEachGetsThrough) {
    ProcessorLock lock;
    // Written only under the lock.
    std::uint64_t audio_count = 0;
    std::uint64_t main_count = 0;
    int holder = 0;
    int overlaps = 0;
    // Read through volatile, so that each check reads memory, where the other side would write.
    const auto held_by = [&holder] { return *static_cast<volatile int*>(&holder); };

    constexpr int audio_calls = 100000;
    constexpr int main_calls = 1000;
    constexpr int main_threads = 2;
    std::atomic<int> mains_done{0};

    std::thread audio([&] {
        for (int i = 0; i < audio_calls || mains_done.load(std::memory_order_relaxed) < main_threads; ++i) {
            AudioLockGuard guard(lock);
            overlaps += held_by() != 0 ? 1 : 0;
            holder = 1;
            ++audio_count;
            overlaps += held_by() != 1 ? 1 : 0;
            holder = 0;
        }
    });
    std::vector<std::thread> mains;
    std::atomic<std::uint64_t> main_entries{0};
    for (int t = 0; t < main_threads; ++t) {
        mains.emplace_back([&, t] {
            for (int i = 0; i < main_calls; ++i) {
                std::lock_guard guard(lock);
                overlaps += held_by() != 0 ? 1 : 0;
                holder = 2 + t;
                ++main_count;
                // Held a little while, as a state load holds it.
                for (int k = 0; k < 500; ++k) {
                    overlaps += held_by() != 2 + t ? 1 : 0;
                }
                holder = 0;
                main_entries.fetch_add(1, std::memory_order_relaxed);
            }
            mains_done.fetch_add(1, std::memory_order_relaxed);
        });
    }
    for (std::thread& m : mains) {
        m.join();
    }
    audio.join();

    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(main_entries.load(), std::uint64_t{main_threads} * main_calls);
    EXPECT_EQ(main_count, std::uint64_t{main_threads} * main_calls);
    EXPECT_GE(audio_count, std::uint64_t{audio_calls});
}

// A main-side holder keeps the audio side out for as long as it holds the lock, and lets it in
// as soon as it lets go.
TEST(ProcessorLockConcurrency, TheAudioSideWaitsForTheMainSide) {
    ProcessorLock lock;
    lock.lock();
    std::atomic<bool> entered{false};
    std::thread audio([&] {
        AudioLockGuard guard(lock);
        entered.store(true);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(entered.load());
    lock.unlock();
    audio.join();
    EXPECT_TRUE(entered.load());
}

} // namespace
} // namespace veltrane::test
