/*
 * Cuts an interleaved signal into chunks and passes each one, shared rather than copied, through a
 * bounded queue to every consumer's thread. One mutex and one condition variable guard each queue.
 * An exception in a consumer is kept until finish rethrows it on the feeding thread. No push may
 * follow finish, since nothing would empty the queue.
 */
#include "consumer_thread.h"

#include <algorithm>
#include <utility>

namespace veltrane::render {

// The thread starts in the initialiser list, which is sound only because thread_ is declared last,
// after all that run uses.
ConsumerThread::ConsumerThread(std::function<void(const Chunk&)> consume)
    : consume_(std::move(consume)), thread_([this] { run(); }) {}

ConsumerThread::~ConsumerThread() {
    {
        std::lock_guard lock(mutex_);
        queue_.clear();  // unfinished: the measurement is not wanted
        closed_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

// Each side wakes the other only when it may be waiting: the meter on an empty queue, the
// feeder on a full one. A wake-up costs a system call and often a switch of threads.
void ConsumerThread::push(Chunk chunk) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return queue_.size() < max_queued || error_; });
    if (error_) {
        return;  // finish reports it
    }
    queue_.push_back(std::move(chunk));
    const bool was_empty = queue_.size() == 1;
    lock.unlock();
    if (was_empty) {
        changed_.notify_all();
    }
}

void ConsumerThread::finish() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
    // The join makes this read without the lock valid.
    if (error_) {
        std::rethrow_exception(error_);
    }
}

void ConsumerThread::run() {
    for (;;) {
        Chunk chunk;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return !queue_.empty() || closed_; });
            if (queue_.empty()) {
                return;
            }
            chunk = std::move(queue_.front());
            queue_.pop_front();
            // True only if the queue was full before the pop: from 4 chunks to 3, 3 + 1 == 4.
            if (queue_.size() + 1 == max_queued) {
                changed_.notify_all();
            }
        }
        try {
            // Runs unlocked, so the feeder can queue more meanwhile.
            consume_(chunk);
        } catch (...) {
            std::lock_guard lock(mutex_);
            error_ = std::current_exception();
            queue_.clear();
            // Ends the loop at the next wait; later pushes return at once.
            closed_ = true;
        }
        changed_.notify_all();
    }
}

// With zero frames per chunk, add would never advance, hence the minimum of one.
ChunkedFeed::ChunkedFeed(std::size_t channels, std::size_t chunk_frames)
    : channels_(channels), chunk_frames_(std::max<std::size_t>(1, chunk_frames)) {
    pending_.reserve(chunk_frames_ * channels_);
}

void ChunkedFeed::add_consumer(std::function<void(const Chunk&)> consume) {
    consumers_.push_back(std::make_unique<ConsumerThread>(std::move(consume)));
}

void ChunkedFeed::add(const float* interleaved, std::size_t frames) {
    while (frames > 0) {
        // With 1000-frame stereo chunks and 1200 floats pending (600 frames), adding 900 frames
        // takes 400, hands over, then keeps 500.
        const std::size_t count = std::min(frames, chunk_frames_ - pending_.size() / channels_);
        pending_.insert(pending_.end(), interleaved, interleaved + count * channels_);
        interleaved += count * channels_;
        frames -= count;
        if (pending_.size() == chunk_frames_ * channels_) {
            hand_over();
        }
    }
}

void ChunkedFeed::hand_over() {
    auto chunk = std::make_shared<const std::vector<float>>(std::move(pending_));
    pending_ = {};
    pending_.reserve(chunk_frames_ * channels_);
    for (const auto& consumer : consumers_) {
        consumer->push(chunk);
    }
}

void ChunkedFeed::finish() {
    if (!pending_.empty()) {
        hand_over();
    }
    std::exception_ptr first;
    // One failure must not keep the remaining consumers from being finished and joined.
    for (const auto& consumer : consumers_) {
        try {
            consumer->finish();
        } catch (...) {
            if (!first) {
                first = std::current_exception();
            }
        }
    }
    if (first) {
        std::rethrow_exception(first);
    }
}

} // namespace veltrane::render
