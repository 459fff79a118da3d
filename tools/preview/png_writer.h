#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace veltrane::preview {

// The bytes of a PNG file holding 8-bit RGB pixels, rows top to bottom. The
// image data is deflated with the fixed Huffman code and run and row-repeat
// matches, which suits a mostly flat editor window.
std::vector<std::uint8_t> encode_png(int width, int height, std::span<const std::uint8_t> rgb);

} // namespace veltrane::preview
