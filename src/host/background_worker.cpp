/*
 * Parks one thread on a condition variable until destruction.
 */
#include "host/background_worker.h"

#include <pthread.h>

namespace veltrane {

// thread_ is declared last, so the mutex, condition variable and flag exist before run() starts.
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
    pthread_setname_np(pthread_self(), "bg-worker");
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return stopping_; });
}

} // namespace veltrane
