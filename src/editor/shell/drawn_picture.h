#pragma once

#include <cstddef>
#include <vector>

struct ImDrawData;

namespace veltrane {

// What ImGui produced for the picture last drawn, kept so that a frame whose
// draw data is exactly the same, byte for byte, need not reach OpenGL again.
// Drawing the same buffers with the same state gives the same pixels, so the
// comparison is exact where a checksum could only be likely. [main-thread]
class DrawnPicture {
public:
    // Whether `data` differs from the picture last committed (always before
    // the first commit and after forget).
    bool differs(const ImDrawData& data);
    // The picture compared last becomes the one drawn.
    void commit() noexcept;
    void forget() noexcept { drawn_.reset(); }

private:
    struct Bytes {
        std::vector<std::byte> bytes;
        bool valid = false;
        void reset() noexcept { valid = false; }
    };

    Bytes drawn_;
    Bytes compared_;
};

} // namespace veltrane
