/*
 * Checks the ring between producer and consumer on a single thread, then the trimming of the
 * history that drained frames are collected in. Pushing stores what fits and refuses the rest, so
 * older frames are never overwritten. Draining appends to the caller's vector and frees the slots.
 * A producer can also reserve slots, write them directly and publish a count.
 */
#include "scope/channel.h"
#include "scope/frame_history.h"

#include <gtest/gtest.h>

#include <vector>

namespace veltrane {
namespace {

// The two fields get opposite signs, and pre_clip carries the number by which the tests recognise
// a frame.
ScopeFrame frame(int i) { return {static_cast<float>(i), static_cast<float>(-i)}; }

TEST(ScopeChannel, DrainOfAnEmptyRingLeavesTheHistoryAlone) {
    auto [producer, consumer] = channel(16);
    std::vector<ScopeFrame> history = {frame(7)};
    consumer.drain_into(history);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].pre_clip, 7.0f);
}

TEST(ScopeChannel, FullRingKeepsTheOldestFramesAndDrainFreesIt) {
    auto [producer, consumer] = channel(32768);
    for (int i = 0; i < 32768; ++i) {
        ASSERT_TRUE(producer.push(frame(i)));
    }
    // All 32768 places are usable, and the refused frame is the new one.
    EXPECT_FALSE(producer.push(frame(32768)));
    std::vector<ScopeFrame> history;
    consumer.drain_into(history);
    ASSERT_EQ(history.size(), 32768u);
    for (int i = 0; i < 32768; ++i) {
        ASSERT_EQ(history[i].pre_clip, static_cast<float>(i));
    }
    EXPECT_TRUE(producer.push(frame(1)));
}

TEST(ScopeChannel, BulkPushStoresWhatFitsAcrossTheWrap) {
    auto [producer, consumer] = channel(10);
    std::vector<ScopeFrame> frames;
    for (int i = 0; i < 12; ++i) {
        frames.push_back(frame(i));
    }
    EXPECT_EQ(producer.push_bulk(frames.data(), 7), 7u);
    std::vector<ScopeFrame> history;
    consumer.drain_into(history);
    EXPECT_EQ(producer.push_bulk(frames.data(), 12), 10u); // wraps, then fills
    EXPECT_EQ(producer.push_bulk(frames.data(), 1), 0u);
    // Draining appends, so the seven earlier frames must go before the size is checked.
    history.clear();
    consumer.drain_into(history);
    ASSERT_EQ(history.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(history[i].pre_clip, static_cast<float>(i));
    }
}

// Frames written into reserved slots stay invisible until published; only the published count
// is handed over, and the wrapped piece follows the first.
TEST(ScopeChannel, ReservedSlotsAreReadOnlyOncePublished) {
    auto [producer, consumer] = channel(10);
    // The temporary vector lives until the end of this full expression, long enough for push_bulk
    // to read it. The value -1 keeps old slot contents distinct from the frames 0 to 9 written
    // later.
    ASSERT_EQ(producer.push_bulk(std::vector<ScopeFrame>(7, frame(-1)).data(), 7), 7u);
    std::vector<ScopeFrame> history;
    consumer.drain_into(history);

    // Twelve are asked for and ten are free. The write position is 7 and four slots remain before
    // the end, so the storage has 11 slots, one more than the capacity.
    const ScopeRing::Reservation slots = producer.reserve(12);
    ASSERT_EQ(slots.first_count, 4u); // up to the end of the storage
    ASSERT_EQ(slots.second_count, 6u);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        (i < slots.first_count ? slots.first[i] : slots.second[i - slots.first_count]) = frame(static_cast<int>(i));
    }
    history.clear();
    consumer.drain_into(history);
    EXPECT_TRUE(history.empty());

    // Five spans both pieces: four frames from the first and one from the start of the second.
    producer.publish(5);
    consumer.drain_into(history);
    ASSERT_EQ(history.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(history[i].pre_clip, static_cast<float>(i));
    }
    EXPECT_EQ(producer.reserve(100).size(), 10u); // the unpublished slots are free again
}

TEST(ScopeChannel, ConsumerCopiesShareTheRing) {
    auto [producer, consumer] = channel(64);
    ScopeConsumer copy = consumer;
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(producer.push(frame(i)));
    }
    std::vector<ScopeFrame> a;
    std::vector<ScopeFrame> b;
    consumer.drain_into(a);
    // The copies share one read position, so the first ten frames are already gone and b stays
    // empty until the next pushes.
    copy.drain_into(b);
    for (int i = 10; i < 15; ++i) {
        ASSERT_TRUE(producer.push(frame(i)));
    }
    copy.drain_into(b);
    EXPECT_EQ(a.size(), 10u);
    EXPECT_EQ(b.size(), 5u);
    EXPECT_EQ(b[0].pre_clip, 10.0f);
}

TEST(FrameHistory, TrimKeepsTheNewestFramesInOrder) {
    struct Case {
        int before;
        int added;
        int kept;
    };
    // The history is limited to 8192 frames. With 40000 added to none, the frames are numbered 1
    // to 40000 and the oldest one kept is 40000 - 8192 + 1 = 31809.
    for (const Case c : {Case{8192, 1, 8192}, Case{100, 50, 150}, Case{0, 40000, 8192}, Case{8192, 0, 8192}}) {
        std::vector<ScopeFrame> history;
        for (int i = 0; i < c.before + c.added; ++i) {
            history.push_back(frame(i + 1));
        }
        const std::size_t capacity = history.capacity();
        trim_history(history);
        ASSERT_EQ(history.size(), static_cast<std::size_t>(c.kept));
        EXPECT_EQ(history.front().pre_clip, static_cast<float>(c.before + c.added - c.kept + 1));
        EXPECT_EQ(history.back().pre_clip, static_cast<float>(c.before + c.added));
        // Trimming must work within the existing storage, so the vector keeps its capacity for
        // later drains.
        EXPECT_EQ(history.capacity(), capacity);
    }
}

} // namespace
} // namespace veltrane
