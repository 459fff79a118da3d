#pragma once

// What a Cocoa host gives the editor, on GNUstep under Xvfb: a real NSWindow
// whose views the editor embeds in, the application's event loop, mouse input
// posted to the window as AppKit would deliver it, and the screen's pixels.

#import <AppKit/AppKit.h>

#include "host/clap/clap_abi_core.h"
#include "support/editor_layout.h"
#include "support/x11_test_display.h"

#include <functional>
#include <string>

namespace veltrane::test {

// A borderless NSWindow at a known place on the screen, content in
// top-left coordinates for the tests.
class CocoaHostWindow {
public:
    explicit CocoaHostWindow(int left = 40, int top = 40, int width = 480, int height = 480);
    ~CocoaHostWindow();
    CocoaHostWindow(const CocoaHostWindow&) = delete;
    CocoaHostWindow& operator=(const CocoaHostWindow&) = delete;

    NSWindow* window() const { return window_; }
    NSView* content() const { return [window_ contentView]; }

    // What the screen shows of a rectangle of the content view.
    WindowImage image(int x, int y, int width, int height) const;
    // A mouse event posted to the window at a point of the content view.
    void mouse(NSEventType type, int x, int y, NSEventModifierFlags flags = 0, int clicks = 1) const;

private:
    NSWindow* window_;
    int left_;
    int top_;
    int height_;
};

// The editor's child view inside `parent`: its only subview, nil when there is none.
NSView* editor_view(NSView* parent);
// The child view's frame in its parent, top-left origin.
NSRect frame_from_top(NSView* view);

// Turns of the application's event loop (events and timers), as a host's
// run loop gives them.
void pump(int turns = 1);
// Turns the loop until `done` holds; false when it never did within the bound.
bool pump_until(const std::function<bool()>& done, int bound = 500);

// The editor view's own diagnostics: frames run so far, and whether its frame
// timer is scheduled.
unsigned long frame_count(NSView* view);
bool frame_timer_running(NSView* view);
// Turns the loop until the view ran `frames` more frames.
bool wait_frames(NSView* view, unsigned long frames = 2);

// The Objective-C class name of an object.
std::string class_name(id object);

} // namespace veltrane::test
