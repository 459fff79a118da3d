#pragma once

#include "support/window_image.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct _XDisplay;

namespace veltrane::test {

// An X11 window id; Xlib's own header stays out of the tests, whose names it
// would clash with (None, Bool, Status).
using XWindow = unsigned long;

// The X display for tests that open windows: $DISPLAY when it is set,
// otherwise an Xvfb of the test program's own on a free display number, started
// on first use and stopped when the program ends. The choice is put into
// DISPLAY, where the plug-in's window shell finds it. Empty when there is none.
const std::string& test_display();

// A connection of its own to the test display, and what a test needs to see
// windows and use them like a person: pixels read back, and pointer and keys
// through XTest.
class X11Connection {
public:
    X11Connection();
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    XWindow root() const;
    std::vector<XWindow> children_of(XWindow window) const;
    XWindow parent_of(XWindow window) const;
    // Width and height of a window.
    std::pair<int, int> size_of(XWindow window) const;
    std::string name_of(XWindow window) const;
    bool has_property(XWindow window, const char* name) const;
    WindowImage image_of(XWindow window) const;
    // Mapped windows anywhere under the root, depth first, with this name, or
    // whose name starts with `prefix`.
    std::vector<XWindow> find_windows(const std::string& name) const;
    std::vector<XWindow> find_windows_named_from(const std::string& prefix) const;

    // Pointer input at a position inside `window` and buttons, as a person
    // would give it; sync() makes sure the server has handled it.
    void move_pointer(XWindow window, int x, int y);
    void press(unsigned int button);
    void release(unsigned int button);
    // Keys by their X names ("Control_L", "s"), pressed in order and released
    // in reverse, into the window with the input focus.
    void key_chord(const std::vector<std::string>& keys);
    void focus(XWindow window);
    // What a window manager sends when a person closes a window.
    void ask_to_close(XWindow window);
    // Shift down or up, as the left Shift key gives it.
    void shift(bool down);
    void sync() const;

    // The server's resource database, where xrdb puts it (the root window's
    // RESOURCE_MANAGER text); nothing when unset. Clients read it when they
    // connect.
    std::optional<std::string> desktop_resources() const;
    void set_desktop_resources(const std::optional<std::string>& resources);

protected:
    std::vector<XWindow> find_windows_where(const std::function<bool(const std::string&)>& name_fits) const;

    _XDisplay* display_ = nullptr;
};

// A desktop set to `dpi` dots per inch for the object's life, as a desktop at
// dpi / 96 times the usual scale publishes it (Xft.dpi), with GDK_SCALE unset so
// that only the resource speaks. Windows opened meanwhile see it; the previous
// settings come back at the end.
class DesktopDpi {
public:
    DesktopDpi(X11Connection& x, int dpi);
    ~DesktopDpi();
    DesktopDpi(const DesktopDpi&) = delete;
    DesktopDpi& operator=(const DesktopDpi&) = delete;

private:
    X11Connection& x_;
    std::optional<std::string> resources_;
    std::optional<std::string> gdk_scale_;
};

// A host's top-level window, in which the plug-in's editor embeds.
class X11HostWindow : public X11Connection {
public:
    X11HostWindow(int width = 480, int height = 480);
    ~X11HostWindow();

    XWindow id() const { return window_; }
    std::vector<XWindow> children() const { return children_of(window_); }

private:
    XWindow window_ = 0;
};

} // namespace veltrane::test
