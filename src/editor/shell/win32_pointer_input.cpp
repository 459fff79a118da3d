/*
 * Converts a window's mouse messages into PointerStep entries that wait in a queue until a frame
 * applies them. take scales the position, fills in the step by message type and remembers where
 * the pointer was, because leaving and losing capture bring no position of their own. A bit mask
 * of held buttons ties presses to mouse capture: the first press takes it, the last release gives
 * it back, and losing it makes release_all_buttons queue the missing releases.
 */
#include "editor/shell/win32_pointer_input.h"

#include <windowsx.h>

namespace veltrane {
namespace {

unsigned int modifiers_of(WPARAM keys) {
    // Mouse messages carry Shift and Control; Alt and the Windows keys are read from the key state,
    // which is the state as of this message.
    return ((keys & MK_SHIFT) != 0 ? pointer_shift : 0u) | ((keys & MK_CONTROL) != 0 ? pointer_control : 0u) |
           (GetKeyState(VK_MENU) < 0 ? pointer_alt : 0u) |
           (GetKeyState(VK_LWIN) < 0 || GetKeyState(VK_RWIN) < 0 ? pointer_super : 0u);
}

// Serves the steps whose message has no MK_ flags in w: the pointer leaving and the capture being
// lost.
unsigned int key_modifiers() {
    return (GetKeyState(VK_SHIFT) < 0 ? pointer_shift : 0u) | (GetKeyState(VK_CONTROL) < 0 ? pointer_control : 0u) |
           (GetKeyState(VK_MENU) < 0 ? pointer_alt : 0u) |
           (GetKeyState(VK_LWIN) < 0 || GetKeyState(VK_RWIN) < 0 ? pointer_super : 0u);
}

} // namespace

bool Win32PointerInput::take(HWND window, UINT message, WPARAM w, LPARAM l, float scale) {
    // The position is worked out before the message is known: at scale 1.5, pixel 300 becomes
    // point 200. Cases where l is no client position replace it or drop the step.
    PointerStep step;
    // Under capture the position may lie outside the window, negative included.
    step.x = static_cast<float>(GET_X_LPARAM(l)) / scale;
    step.y = static_cast<float>(GET_Y_LPARAM(l)) / scale;
    switch (message) {
    case WM_MOUSEMOVE:
        step.kind = PointerStep::Kind::move;
        step.modifiers = modifiers_of(GET_KEYSTATE_WPARAM(w));
        if (!tracking_leave_) {
            // One request yields one WM_MOUSELEAVE, so the first move after a leave must ask
            // again. If the request fails, the flag stays false and the next move retries,
            // queueing another enter.
            TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, window, 0};
            tracking_leave_ = TrackMouseEvent(&track) != 0;
            PointerStep enter = step;
            enter.kind = PointerStep::Kind::enter;
            queue_.push(enter);
        }
        break;
    case WM_MOUSELEAVE:
        tracking_leave_ = false;
        step.kind = PointerStep::Kind::leave;
        step.x = last_x_;
        step.y = last_y_;
        step.modifiers = key_modifiers();
        break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP: {
        step.kind = PointerStep::Kind::button;
        step.modifiers = modifiers_of(GET_KEYSTATE_WPARAM(w));
        // Relies on the message numbers running left, right, middle: WM_RBUTTONUP lies above
        // WM_LBUTTONDBLCLK but below WM_RBUTTONDBLCLK, so it gives 1.
        step.button = message <= WM_LBUTTONDBLCLK ? 0 : message <= WM_RBUTTONDBLCLK ? 1 : 2;
        step.down = message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK || message == WM_RBUTTONDOWN ||
                    message == WM_RBUTTONDBLCLK || message == WM_MBUTTONDOWN || message == WM_MBUTTONDBLCLK;
        const unsigned int bit = 1u << step.button;
        if (step.down) {
            if (held_ == 0) {
                SetCapture(window);
            }
            held_ |= bit;
        } else {
            if ((held_ & bit) == 0) {
                return true; // a release whose press went elsewhere
            }
            held_ &= ~bit;
            if (held_ == 0) {
                // Queued before ReleaseCapture, which re-enters take; held_ is already zero, so
                // that inner call adds no second release. Returning here keeps the shared tail
                // from queueing the step twice.
                queue_.push(step);
                last_x_ = step.x;
                last_y_ = step.y;
                ReleaseCapture(); // sends WM_CAPTURECHANGED, with nothing left to release
                return true;
            }
        }
        break;
    }
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL: {
        // Wheel positions are screen coordinates.
        POINT at{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
        ScreenToClient(window, &at);
        step.x = static_cast<float>(at.x) / scale;
        step.y = static_cast<float>(at.y) / scale;
        step.kind = PointerStep::Kind::wheel;
        step.modifiers = modifiers_of(GET_KEYSTATE_WPARAM(w));
        // The division is in floating point, so a delta of 60 gives 0.5 rather than nothing.
        const float notches = static_cast<float>(GET_WHEEL_DELTA_WPARAM(w)) / WHEEL_DELTA;
        if (message == WM_MOUSEWHEEL) {
            step.wheel_y = notches;
        } else {
            step.wheel_x = -notches; // Windows: positive to the right; ImGui: towards the left
        }
        break;
    }
    case WM_CAPTURECHANGED:
        release_all_buttons();
        return true;
    default:
        return false;
    }
    last_x_ = step.x;
    last_y_ = step.y;
    queue_.push(step);
    return true;
}

void Win32PointerInput::release_all_buttons() {
    // With held_ at 5 (binary 101), buttons 0 and 2 each get a release; at zero nothing is queued.
    for (int button = 0; button < 3; ++button) {
        if ((held_ & (1u << button)) != 0) {
            PointerStep step;
            step.kind = PointerStep::Kind::button;
            step.x = last_x_;
            step.y = last_y_;
            step.button = button;
            step.down = false;
            step.modifiers = key_modifiers();
            queue_.push(step);
        }
    }
    held_ = 0;
}

} // namespace veltrane
