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

// One meter on a thread of its own, fed shared chunks of a signal in their order. The thread is
// started by the constructor and owned by this object; it ends in finish or in the destructor.
// Whoever feeds it waits only when it runs a few chunks ahead, so a long file is never held in
// memory whole.
class MeterThread {
public:
    using Chunk = std::shared_ptr<const std::vector<float>>;

    explicit MeterThread(std::function<void(const Chunk&)> consume);
    ~MeterThread();
    MeterThread(const MeterThread&) = delete;
    MeterThread& operator=(const MeterThread&) = delete;

    void push(Chunk chunk);
    // Waits until every chunk is consumed; rethrows what the meter threw.
    void finish();

private:
    static constexpr std::size_t max_queued = 8;

    void run();

    std::function<void(const Chunk&)> consume_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Chunk> queue_;
    bool closed_ = false;
    std::exception_ptr error_;
    std::thread thread_;
};

} // namespace veltrane::render
