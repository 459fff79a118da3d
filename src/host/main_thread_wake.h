#pragma once

#include <memory>
#include <thread>

namespace veltrane {

// Wakes the host's main thread to run an instance's waiting main-thread tasks,
// for formats whose host offers no call for it (VST3 on macOS and Windows): a source on the
// main run loop whose handler runs there once after one or more signals.
//
//   macOS: a CoreFoundation run-loop source in the main run loop's common modes.
//   GNUstep (the Cocoa build on Linux, which has no CoreFoundation): a pipe
//     watched by the main NSRunLoop.
//   Windows: a message-only window on the main thread, to which a message is posted.
//   Linux X11 build: none; the host's IRunLoop timer and its next call run the tasks.
class MainThreadWake {
public:
    using Handler = void (*)(void* context);

    // Adds the source to the main run loop; `handler(context)` runs there after
    // a signal, until the wake is destroyed. [main-thread]
    MainThreadWake(Handler handler, void* context);
    // Removes the source; no handler runs afterwards. [main-thread]
    ~MainThreadWake();
    MainThreadWake(const MainThreadWake&) = delete;
    MainThreadWake& operator=(const MainThreadWake&) = delete;

    // [any thread] Never allocates, locks a mutex or waits; its cost is the
    // platform's, described with each implementation.
    void signal() noexcept;

    struct Source;

private:
    std::unique_ptr<Source> source_;
};

// Whether the calling thread is the host's main thread: macOS asks the system;
// elsewhere the thread that created the instance (`creator`) stands for it.
// [any thread] real-time safe.
bool on_main_thread(std::thread::id creator) noexcept;

} // namespace veltrane
