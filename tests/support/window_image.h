/*
 * Keeps a window's pixels as plain colour values in one vector, row after row.
 */
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace veltrane::test {

struct Rgb {
    int r;
    int g;
    int b;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// A snapshot of a window's pixels, top row first.
class WindowImage {
public:
    WindowImage(int width, int height, std::vector<Rgb> pixels)
        : width_(width), height_(height), pixels_(std::move(pixels)) {}
    int width() const { return width_; }
    int height() const { return height_; }
    // The caller keeps `x` and `y` inside the image; with a width of 10, (3, 2) is entry 23.
    Rgb at(int x, int y) const { return pixels_[static_cast<std::size_t>(y * width_ + x)]; }

private:
    int width_;
    int height_;
    std::vector<Rgb> pixels_;
};

} // namespace veltrane::test
