#pragma once

// AppKit and OpenGL for the Cocoa shell, on macOS and on the GNUstep build that
// stands in for it on Linux. GNUstep's headers lack some of macOS's names; the
// few the shell uses are given here, so the shell itself is written once, in
// macOS's terms.

#if !defined(GNUSTEP)
#define GL_SILENCE_DEPRECATION // OpenGL is deprecated on macOS but present on every Mac
#endif

#import <AppKit/AppKit.h>

#if defined(GNUSTEP)

#include <GL/gl.h>
#include <GL/glext.h>

// Apple's values (NSOpenGL.h). GNUstep ignores the profile request; a core
// context there comes from MESA_GL_VERSION_OVERRIDE=3.2FC.
constexpr auto NSOpenGLPFAOpenGLProfile = static_cast<NSOpenGLPixelFormatAttribute>(99);
constexpr auto NSOpenGLProfileVersion3_2Core = static_cast<NSOpenGLPixelFormatAttribute>(0x3200);
constexpr NSEventModifierFlags NSEventModifierFlagShift = NSShiftKeyMask;
constexpr NSEventModifierFlags NSEventModifierFlagControl = NSControlKeyMask;
constexpr NSEventModifierFlags NSEventModifierFlagOption = NSAlternateKeyMask;
constexpr NSEventModifierFlags NSEventModifierFlagCommand = NSCommandKeyMask;

namespace veltrane::cocoa {
// GNUstep's contexts raise an exception for every parameter.
inline void set_swap_interval(NSOpenGLContext*, int) {}
// GNUstep reports wheel steps in deltaY and has no precise (trackpad) deltas.
inline CGFloat scrolling_delta_x(NSEvent* event) { return [event deltaX]; }
inline CGFloat scrolling_delta_y(NSEvent* event) { return [event deltaY]; }
inline bool precise_scrolling(NSEvent*) { return false; }
// The backing scale is always 1 there.
inline NSSize backing_size(NSView* view) { return [view bounds].size; }
inline void want_best_resolution(NSView*) {}
// GNUstep's NSView has no tracking areas: the window's mouse-moved events stand
// in for hover once the view is in a window.
inline id start_hover_tracking(NSView*) { return nil; }
inline void hover_window(NSWindow* window) { [window setAcceptsMouseMovedEvents:YES]; }
inline void stop_hover_tracking(NSView*, id) {}
} // namespace veltrane::cocoa

#else

#include <OpenGL/gl3.h>

namespace veltrane::cocoa {
inline void set_swap_interval(NSOpenGLContext* context, int interval) {
    const GLint value = interval;
    [context setValues:&value forParameter:NSOpenGLContextParameterSwapInterval];
}
inline CGFloat scrolling_delta_x(NSEvent* event) { return [event scrollingDeltaX]; }
inline CGFloat scrolling_delta_y(NSEvent* event) { return [event scrollingDeltaY]; }
inline bool precise_scrolling(NSEvent* event) { return [event hasPreciseScrollingDeltas]; }
inline NSSize backing_size(NSView* view) { return [view convertRectToBacking:[view bounds]].size; }
inline void want_best_resolution(NSView* view) { [view setWantsBestResolutionOpenGLSurface:YES]; }
// Hover (tooltips) in any window state, following the view's visible part.
inline id start_hover_tracking(NSView* view) {
    NSTrackingArea* area = [[NSTrackingArea alloc]
        initWithRect:NSZeroRect
             options:NSTrackingMouseMoved | NSTrackingMouseEnteredAndExited | NSTrackingActiveAlways |
                     NSTrackingInVisibleRect
               owner:view
            userInfo:nil];
    [view addTrackingArea:area];
    return area;
}
inline void hover_window(NSWindow*) {}
inline void stop_hover_tracking(NSView* view, id area) {
    [view removeTrackingArea:(NSTrackingArea*)area];
    [area release];
}
} // namespace veltrane::cocoa

#endif
