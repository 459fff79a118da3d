#include "host/main_thread_wake.h"

#include "editor/shell/objc_class_name.h"

#import <Foundation/Foundation.h>

#include <fcntl.h>
#include <unistd.h>

// GNUstep on Linux, standing in for macOS's run-loop source: a non-blocking pipe
// whose read end the main NSRunLoop watches. The posting side costs one write(2)
// of a byte (a system call that never blocks; a full pipe already holds a wake).

#define VeltraneMainThreadWatcher VELTRANE_OBJC_CLASS(VeltraneMainThreadWatcher)

@interface VeltraneMainThreadWatcher : NSObject <RunLoopEvents> {
@public
    veltrane::MainThreadWake::Source* source_;
}
@end

namespace veltrane {
namespace {

// The modes a host's main loop runs in: the default one, and the common set,
// which on GNUstep must be named too.
NSString* const watched_modes[] = {NSDefaultRunLoopMode, NSRunLoopCommonModes};

} // namespace

struct MainThreadWake::Source {
    Handler handler;
    void* context;
    int pipe_fds[2] = {-1, -1};
    VeltraneMainThreadWatcher* watcher = nil;

    void* read_end() const { return reinterpret_cast<void*>(static_cast<std::intptr_t>(pipe_fds[0])); }
};

MainThreadWake::MainThreadWake(Handler handler, void* context)
    : source_(std::make_unique<Source>(Source{handler, context})) {
    if (::pipe2(source_->pipe_fds, O_NONBLOCK | O_CLOEXEC) != 0) {
        source_->pipe_fds[0] = source_->pipe_fds[1] = -1;
        return;
    }
    source_->watcher = [[VeltraneMainThreadWatcher alloc] init];
    source_->watcher->source_ = source_.get();
    for (NSString* mode : watched_modes) {
        [[NSRunLoop mainRunLoop] addEvent:source_->read_end() type:ET_RDESC watcher:source_->watcher forMode:mode];
    }
}

MainThreadWake::~MainThreadWake() {
    if (source_->watcher != nil) {
        for (NSString* mode : watched_modes) {
            [[NSRunLoop mainRunLoop] removeEvent:source_->read_end() type:ET_RDESC forMode:mode all:YES];
        }
        source_->watcher->source_ = nullptr;
        [source_->watcher release];
    }
    for (const int fd : source_->pipe_fds) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

void MainThreadWake::signal() noexcept {
    if (source_->pipe_fds[1] >= 0) {
        const char wake = 1;
        (void)!::write(source_->pipe_fds[1], &wake, 1);
    }
}

bool on_main_thread(std::thread::id creator) noexcept { return std::this_thread::get_id() == creator; }

} // namespace veltrane

@implementation VeltraneMainThreadWatcher

- (void)receivedEvent:(void*)data type:(RunLoopEventType)type extra:(void*)extra forMode:(NSString*)mode {
    (void)data;
    (void)type;
    (void)extra;
    (void)mode;
    if (source_ == nullptr) {
        return;
    }
    char drained[64];
    while (::read(source_->pipe_fds[0], drained, sizeof drained) > 0) {
    }
    source_->handler(source_->context);
}

@end
