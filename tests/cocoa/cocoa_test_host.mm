#import "cocoa/cocoa_test_host.h"

#include "cocoa/screen_capture.h"

namespace veltrane::test {

CocoaHostWindow::CocoaHostWindow(int left, int top, int width, int height)
    : left_(left), top_(top), height_(height) {
    // Without a window manager a window sits exactly where it is put; AppKit
    // counts screen y upwards from the bottom.
    const CGFloat screen_height = NSHeight([[NSScreen mainScreen] frame]);
    const NSRect frame = NSMakeRect(left, screen_height - top - height, width, height);
    window_ = [[NSWindow alloc] initWithContentRect:frame
                                          styleMask:NSBorderlessWindowMask
                                            backing:NSBackingStoreBuffered
                                              defer:NO];
    [window_ setReleasedWhenClosed:NO];
    [window_ makeKeyAndOrderFront:nil];
    pump(3);
}

CocoaHostWindow::~CocoaHostWindow() {
    [window_ close];
    [window_ release];
    pump(2);
}

WindowImage CocoaHostWindow::image(int x, int y, int width, int height) const {
    return screen_image(left_ + x, top_ + y, width, height);
}

void CocoaHostWindow::mouse(NSEventType type, int x, int y, NSEventModifierFlags flags, int clicks) const {
    NSEvent* event = [NSEvent mouseEventWithType:type
                                        location:NSMakePoint(x, height_ - y)
                                   modifierFlags:flags
                                       timestamp:[[NSProcessInfo processInfo] systemUptime]
                                    windowNumber:[window_ windowNumber]
                                         context:nil
                                     eventNumber:0
                                      clickCount:clicks
                                        pressure:1.0];
    [NSApp postEvent:event atStart:NO];
}

NSView* editor_view(NSView* parent) {
    NSArray* subviews = [parent subviews];
    return [subviews count] == 1 ? [subviews objectAtIndex:0] : nil;
}

NSRect frame_from_top(NSView* view) {
    NSRect frame = [view frame];
    NSView* parent = [view superview];
    if (parent != nil && ![parent isFlipped]) {
        frame.origin.y = NSHeight([parent bounds]) - NSMaxY(frame);
    }
    return frame;
}

void pump(int turns) {
    for (int i = 0; i < turns; ++i) {
        @autoreleasepool {
            NSEvent* event = [NSApp nextEventMatchingMask:NSAnyEventMask
                                                untilDate:[NSDate dateWithTimeIntervalSinceNow:0.005]
                                                   inMode:NSDefaultRunLoopMode
                                                  dequeue:YES];
            if (event != nil) {
                [NSApp sendEvent:event];
            }
        }
    }
}

bool pump_until(const std::function<bool()>& done, int bound) {
    for (int i = 0; i < bound; ++i) {
        if (done()) {
            return true;
        }
        pump();
    }
    return done();
}

unsigned long frame_count(NSView* view) {
    SEL selector = @selector(frameCount);
    if (view == nil || ![view respondsToSelector:selector]) {
        return 0;
    }
    using Getter = unsigned long (*)(id, SEL);
    return reinterpret_cast<Getter>([view methodForSelector:selector])(view, selector);
}

bool frame_timer_running(NSView* view) {
    SEL selector = @selector(frameTimerRunning);
    if (view == nil || ![view respondsToSelector:selector]) {
        return false;
    }
    using Getter = BOOL (*)(id, SEL);
    return reinterpret_cast<Getter>([view methodForSelector:selector])(view, selector);
}

bool wait_frames(NSView* view, unsigned long frames) {
    const unsigned long target = frame_count(view) + frames;
    return pump_until([&] { return frame_count(view) >= target; });
}

std::string class_name(id object) {
    return [NSStringFromClass([object class]) UTF8String];
}

} // namespace veltrane::test
