#include "host/main_thread_wake.h"

#include <CoreFoundation/CoreFoundation.h>
#include <pthread.h>

// macOS only. The posting side costs CFRunLoopSourceSignal, which sets a flag on
// the source under the source's own short lock, and CFRunLoopWakeUp, one Mach
// message to the main thread's port (a system call that does not block). No
// allocation. That is as close to real-time safe as CoreFoundation allows.

namespace veltrane {

struct MainThreadWake::Source {
    Handler handler;
    void* context;
    CFRunLoopSourceRef source = nullptr;

    static void perform(void* info) {
        auto* self = static_cast<Source*>(info);
        self->handler(self->context);
    }
};

MainThreadWake::MainThreadWake(Handler handler, void* context)
    : source_(std::make_unique<Source>(Source{handler, context})) {
    CFRunLoopSourceContext description{};
    description.version = 0;
    description.info = source_.get();
    description.perform = &Source::perform;
    source_->source = CFRunLoopSourceCreate(kCFAllocatorDefault, 0, &description);
    CFRunLoopAddSource(CFRunLoopGetMain(), source_->source, kCFRunLoopCommonModes);
}

MainThreadWake::~MainThreadWake() {
    CFRunLoopRemoveSource(CFRunLoopGetMain(), source_->source, kCFRunLoopCommonModes);
    CFRunLoopSourceInvalidate(source_->source);
    CFRelease(source_->source);
}

void MainThreadWake::signal() noexcept {
    CFRunLoopSourceSignal(source_->source);
    CFRunLoopWakeUp(CFRunLoopGetMain());
}

bool on_main_thread(std::thread::id) noexcept { return pthread_main_np() != 0; }

} // namespace veltrane
