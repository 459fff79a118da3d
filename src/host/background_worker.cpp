/*
 * Parks one thread on a condition variable until the destructor releases it.
 */
#include "host/background_worker.h"

#include "host/thread_name.h"

namespace veltrane {

BackgroundWorker::BackgroundWorker() : thread_([this] { run(); }) {}

BackgroundWorker::~BackgroundWorker() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void BackgroundWorker::run() {
    name_current_thread("bg-worker");
    std::unique_lock lock(mutex_);
    // The predicate is tested before sleeping, so a stop notified earlier isn't missed.
    wake_.wait(lock, [this] { return stopping_; });
}

} // namespace veltrane
