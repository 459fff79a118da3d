/*
 * Runs a consumer callback on a background thread, fed through a bounded queue. push, finish, run
 * and the destructor share the queue, closed_ and error_ under one mutex and wake each other
 * through one condition variable. What the callback throws is kept until finish has joined the
 * thread, then rethrown to its caller.
 */
#include "meter_thread.h"

#include <utility>

namespace veltrane::render {

// thread_ is the last member, so run starts only once the state it uses has been constructed.
MeterThread::MeterThread(std::function<void(const Chunk&)> consume)
    : consume_(std::move(consume)), thread_([this] { run(); }) {}

MeterThread::~MeterThread() {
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

void MeterThread::push(Chunk chunk) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return queue_.size() < max_queued || error_; });
    if (error_) {
        return;  // finish reports it
    }
    queue_.push_back(std::move(chunk));
    lock.unlock();
    changed_.notify_all();
}

void MeterThread::finish() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
    if (error_) {
        std::rethrow_exception(error_);
    }
}

void MeterThread::run() {
    for (;;) {
        Chunk chunk;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return !queue_.empty() || closed_; });
            // Closing alone does not end the loop: chunks still queued when finish is called are
            // consumed first.
            if (queue_.empty()) {
                return;
            }
            chunk = std::move(queue_.front());
            queue_.pop_front();
        }
        changed_.notify_all();
        try {
            consume_(chunk);
        } catch (...) {
            std::lock_guard lock(mutex_);
            error_ = std::current_exception();
            queue_.clear();
            closed_ = true;
        }
        changed_.notify_all();
    }
}

} // namespace veltrane::render
