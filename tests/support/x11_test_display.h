#pragma once

#include <cstdint>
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

struct Rgb {
    int r;
    int g;
    int b;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// A snapshot of a window's pixels.
class WindowImage {
public:
    WindowImage(int width, int height, std::vector<Rgb> pixels)
        : width_(width), height_(height), pixels_(std::move(pixels)) {}
    int width() const { return width_; }
    int height() const { return height_; }
    Rgb at(int x, int y) const { return pixels_[static_cast<std::size_t>(y * width_ + x)]; }

private:
    int width_;
    int height_;
    std::vector<Rgb> pixels_;
};

// A host's top-level window on its own connection, in which the plug-in's
// editor embeds, plus the pointer (through XTest) and pixel read-back a test
// needs to use the editor like a person.
class X11HostWindow {
public:
    X11HostWindow(int width = 480, int height = 480);
    ~X11HostWindow();
    X11HostWindow(const X11HostWindow&) = delete;
    X11HostWindow& operator=(const X11HostWindow&) = delete;

    XWindow id() const { return window_; }
    std::vector<XWindow> children() const;
    // Width and height of a window.
    std::pair<int, int> size_of(XWindow window) const;
    bool has_property(XWindow window, const char* name) const;
    WindowImage image_of(XWindow window) const;

    // Pointer input at a position inside `window` and buttons, as a person
    // would give it; sync() makes sure the server has handled it.
    void move_pointer(XWindow window, int x, int y);
    void press(unsigned int button);
    void release(unsigned int button);
    // Shift down or up, as the left Shift key gives it.
    void shift(bool down);
    void sync() const;

private:
    _XDisplay* display_ = nullptr;
    XWindow window_ = 0;
};

} // namespace veltrane::test
