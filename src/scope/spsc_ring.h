#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>

namespace veltrane {

// Fixed-capacity lock-free ring for one producer thread and one consumer thread.
// Each side owns one index and caches the other's, reloading it only when its
// cached view says the ring is full (producer) or empty (consumer). One slot is
// kept free to tell full from empty.
template <typename T>
class SpscRing {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    explicit SpscRing(std::size_t capacity)
        : slot_count_(checked_slot_count(capacity)), slots_(new T[slot_count_]) {}

    SpscRing(const SpscRing&) = delete;
    SpscRing& operator=(const SpscRing&) = delete;

    std::size_t capacity() const noexcept { return slot_count_ - 1; }

    // Producer only. Real-time safe: never blocks, allocates or calls the system.
    [[nodiscard]] bool try_push(const T& item) noexcept {
        const std::size_t write = write_.load(std::memory_order_relaxed);
        const std::size_t next = advance(write, 1);
        if (next == read_cache_) {
            read_cache_ = read_.load(std::memory_order_acquire);
            if (next == read_cache_) {
                return false;
            }
        }
        slots_[write] = item;
        write_.store(next, std::memory_order_release);
        return true;
    }

    // Free slots handed to the producer to fill in place: at most two pieces,
    // because the free space may wrap around the end of the storage.
    struct Reservation {
        T* first;
        std::size_t first_count;
        T* second;
        std::size_t second_count;
        std::size_t size() const noexcept { return first_count + second_count; }
    };

    // Producer only. Up to `count` free slots, oldest position first; nothing
    // is visible to the consumer until publish. Real-time safe.
    [[nodiscard]] Reservation reserve(std::size_t count) noexcept {
        const std::size_t write = write_.load(std::memory_order_relaxed);
        std::size_t room = free_slots(write, read_cache_);
        if (room < count) {
            read_cache_ = read_.load(std::memory_order_acquire);
            room = free_slots(write, read_cache_);
        }
        const std::size_t n = count < room ? count : room;
        const std::size_t first = n < slot_count_ - write ? n : slot_count_ - write;
        return {slots_.get() + write, first, slots_.get(), n - first};
    }

    // Producer only. Makes the first `count` reserved slots (all filled)
    // visible to the consumer with one release store. Real-time safe.
    void publish(std::size_t count) noexcept {
        if (count > 0) {
            write_.store(advance(write_.load(std::memory_order_relaxed), count), std::memory_order_release);
        }
    }

    // Producer only. Stores as many leading items as fit and publishes them
    // once; returns how many were stored. Real-time safe.
    [[nodiscard]] std::size_t try_push_bulk(const T* items, std::size_t count) noexcept {
        const Reservation r = reserve(count);
        std::copy_n(items, r.first_count, r.first);
        std::copy_n(items + r.first_count, r.second_count, r.second);
        publish(r.size());
        return r.size();
    }

    // Consumer only. Releases the slot to the producer before returning.
    [[nodiscard]] bool try_pop(T& out) noexcept {
        const std::size_t read = read_.load(std::memory_order_relaxed);
        if (read == write_cache_) {
            write_cache_ = write_.load(std::memory_order_acquire);
            if (read == write_cache_) {
                return false;
            }
        }
        out = slots_[read];
        read_.store(advance(read, 1), std::memory_order_release);
        return true;
    }

private:
    static std::size_t checked_slot_count(std::size_t capacity) {
        if (capacity >= (static_cast<std::size_t>(-1) / sizeof(T)) - 1) {
            throw std::bad_alloc();
        }
        return capacity + 1;
    }
    std::size_t advance(std::size_t index, std::size_t by) const noexcept {
        const std::size_t next = index + by;
        return next >= slot_count_ ? next - slot_count_ : next;
    }
    std::size_t free_slots(std::size_t write, std::size_t read) const noexcept {
        return read > write ? read - write - 1 : slot_count_ - 1 - (write - read);
    }

    const std::size_t slot_count_;
    const std::unique_ptr<T[]> slots_;

    alignas(64) std::atomic<std::size_t> write_{0};
    alignas(64) std::size_t read_cache_ = 0; // producer's view of read_
    alignas(64) std::atomic<std::size_t> read_{0};
    alignas(64) std::size_t write_cache_ = 0; // consumer's view of write_
};

} // namespace veltrane
