#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace veltrane {

// The instance's "bg-worker" thread for background tasks. The plug-in defines
// none, so it waits until the instance ends; the destructor stops and joins it.
class BackgroundWorker {
public:
    BackgroundWorker();
    ~BackgroundWorker();
    BackgroundWorker(const BackgroundWorker&) = delete;
    BackgroundWorker& operator=(const BackgroundWorker&) = delete;

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace veltrane
