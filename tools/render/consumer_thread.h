#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace veltrane::render {

// Shared, read-only interleaved frames of a signal, as they are handed from thread to thread.
using Chunk = std::shared_ptr<const std::vector<float>>;

// One consumer of a signal (a meter, a file writer) on a thread of its own, fed chunks in their
// order. The thread is started by the constructor and owned by this object; it ends in finish or
// in the destructor, which drops what is still queued. Whoever feeds it waits only when it runs a
// few chunks ahead, so a long file is never held in memory whole.
class ConsumerThread {
public:
    explicit ConsumerThread(std::function<void(const Chunk&)> consume);
    ~ConsumerThread();
    ConsumerThread(const ConsumerThread&) = delete;
    ConsumerThread& operator=(const ConsumerThread&) = delete;

    void push(Chunk chunk);
    // Waits until every chunk is consumed; rethrows what the meter threw.
    void finish();

private:
    static constexpr std::size_t max_queued = 4;

    void run();

    std::function<void(const Chunk&)> consume_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Chunk> queue_;
    bool closed_ = false;
    std::exception_ptr error_;
    std::thread thread_;
};

// Gathers a signal into chunks of a fixed number of frames and hands each to every consumer, each
// on its thread.
class ChunkedFeed {
public:
    ChunkedFeed(std::size_t channels, std::size_t chunk_frames);

    // Before the first add.
    void add_consumer(std::function<void(const Chunk&)> consume);
    void add(const float* interleaved, std::size_t frames);
    // Hands over the rest and waits for every consumer; rethrows what the first of them threw.
    void finish();

private:
    void hand_over();

    std::size_t channels_;
    std::size_t chunk_frames_;
    std::vector<float> pending_;
    std::vector<std::unique_ptr<ConsumerThread>> consumers_;
};

} // namespace veltrane::render
