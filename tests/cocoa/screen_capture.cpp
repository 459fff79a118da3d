/*
 * Copies a rectangle of the X root window into RGB triples, row by row from the top left, over a
 * display connection that lives just for the call.
 */
#include "cocoa/screen_capture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <stdexcept>

namespace veltrane::test {

WindowImage screen_image(int x, int y, int width, int height) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        throw std::runtime_error("no X display to read the screen from");
    }
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, static_cast<unsigned int>(width),
                              static_cast<unsigned int>(height), AllPlanes, ZPixmap);
    std::vector<Rgb> pixels;
    pixels.reserve(static_cast<std::size_t>(width * height));
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            // When XGetImage returns null the pixels come out black, so the result still has width
            // * height entries.
            const unsigned long p = image != nullptr ? XGetPixel(image, column, row) : 0;
            // Red sits in bits 16 to 23, so 0x336699 becomes 51, 102, 153.
            pixels.push_back({static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff),
                              static_cast<int>(p & 0xff)});
        }
    }
    if (image != nullptr) {
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return WindowImage(width, height, std::move(pixels));
}

} // namespace veltrane::test
