/*
 * Builds a complete PNG file in memory. encode_png puts a filter byte before each row, has
 * zlib_compress deflate the result, and wraps header, image data and end mark with chunk, which
 * adds length and CRC. The compressor walks the bytes once and emits either a literal through
 * symbol or a repeat through match; both write to a BitWriter that appends to the output vector.
 * The BitWriter holds back an unfinished byte, so finish has to run before anything else is
 * appended to that vector.
 */
#include "png_writer.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace veltrane::preview {
namespace {

// Deflate's length and distance tables. Entry i of a base table is the smallest value its code
// stands for, and entry i of the matching extra table is the number of bits that follow to reach
// the values up to the next base. Each pair must stay in step.
constexpr std::array<std::uint16_t, 29> length_base = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                       31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> length_extra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint16_t, 30> distance_base = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                                         33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                                         1025, 1537, 2049, 3073, 4097, 6145,  8193,  12289, 16385, 24577};
constexpr std::array<std::uint8_t, 30> distance_extra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                         6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr std::size_t min_match = 3;
constexpr std::size_t max_match = 258;
constexpr std::size_t max_distance = 32768;

// The table-driven CRC that PNG uses, with bits reflected. The inversions at entry and exit cancel
// between calls, so passing an earlier result as crc continues it over further bytes.
std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            t[n] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (const std::uint8_t b : bytes) {
        crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    }
    return ~crc;
}

// Both sums are reduced at each byte, so they stay below 65521 and b fits the upper 16 bits of the
// result. Empty input gives 1.
std::uint32_t adler32(std::span<const std::uint8_t> bytes) {
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (const std::uint8_t byte : bytes) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

// Deflate's bit order: values least significant bit first, Huffman codes most
// significant bit first.
class BitWriter {
public:
    explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {}

    // value must have no bits set at or above count, or they would corrupt what follows. At most 7
    // bits are left over between calls and the longest field written here has 13, so 32 bits are
    // enough.
    void bits(std::uint32_t value, int count) {
        buffer_ |= value << count_;
        count_ += count;
        while (count_ >= 8) {
            out_.push_back(static_cast<std::uint8_t>(buffer_ & 0xFF));
            buffer_ >>= 8;
            count_ -= 8;
        }
    }
    // Mirrors the code so that bits, which starts at the low end, sends its top bit first: code 3
    // of length 5 is 00011 and is passed on as 11000.
    void code(std::uint32_t code, int length) {
        std::uint32_t reversed = 0;
        for (int i = 0; i < length; ++i) {
            reversed |= ((code >> i) & 1u) << (length - 1 - i);
        }
        bits(reversed, length);
    }
    // Fills the last byte up with zero bits; on a byte boundary it adds nothing.
    void finish() {
        if (count_ > 0) {
            out_.push_back(static_cast<std::uint8_t>(buffer_ & 0xFF));
        }
        buffer_ = 0;
        count_ = 0;
    }

private:
    std::vector<std::uint8_t>& out_;
    std::uint32_t buffer_ = 0;
    int count_ = 0;
};

// The fixed literal/length code of RFC 1951, 3.2.6.
void symbol(BitWriter& w, unsigned int s) {
    if (s < 144) {
        w.code(0x30 + s, 8);
    } else if (s < 256) {
        w.code(0x190 + (s - 144), 9);
    } else if (s < 280) {
        w.code(s - 256, 7);
    } else {
        w.code(0xC0 + (s - 280), 8);
    }
}

// Needs a length of 3 to 258 and a distance of 1 to 32768; below those minimums the searches would
// run off the front of the tables. Length 20 finds base 19 at index 12, so it is sent as symbol
// 269 and the remainder 1 in 2 bits. Distance 1921 finds base 1537 at index 21, with remainder 384
// in 9 bits.
void match(BitWriter& w, std::size_t length, std::size_t distance) {
    std::size_t i = length_base.size() - 1;
    while (length_base[i] > length) {
        --i;
    }
    symbol(w, 257 + static_cast<unsigned int>(i));
    w.bits(static_cast<std::uint32_t>(length - length_base[i]), length_extra[i]);
    std::size_t j = distance_base.size() - 1;
    while (distance_base[j] > distance) {
        --j;
    }
    w.code(static_cast<std::uint32_t>(j), 5);
    w.bits(static_cast<std::uint32_t>(distance - distance_base[j]), distance_extra[j]);
}

// A zlib stream of one fixed-code deflate block. Matches are looked for only
// at the distances where the image repeats: the previous byte and pixel, and
// the row above.
std::vector<std::uint8_t> zlib_compress(std::span<const std::uint8_t> data, std::size_t row_bytes) {
    // The zlib header: deflate with a 32 KiB window, which max_distance matches. Read as one
    // number the two bytes must be a multiple of 31, and 0x7801 = 30721 = 31 * 991.
    std::vector<std::uint8_t> out = {0x78, 0x01};
    BitWriter w(out);
    w.bits(1, 1); // the final block
    w.bits(1, 2); // fixed Huffman codes
    const std::array<std::size_t, 3> distances = {1, 3, row_bytes};
    std::size_t at = 0;
    while (at < data.size()) {
        std::size_t best_length = 0;
        std::size_t best_distance = 0;
        for (const std::size_t d : distances) {
            // Skips distances that reach before the start of the data or beyond the window. For
            // the row above, the latter happens from a width of 10923 pixels, where a row has
            // 32770 bytes.
            if (d > at || d > max_distance) {
                continue;
            }
            const std::size_t limit = std::min(max_match, data.size() - at);
            std::size_t n = 0;
            // n may grow past d: the match then copies bytes it has itself produced, which deflate
            // allows. Ten equal bytes at the start become one literal and a match of length 9 at
            // distance 1.
            while (n < limit && data[at + n] == data[at + n - d]) {
                ++n;
            }
            // A tie keeps the distance tried first.
            if (n > best_length) {
                best_length = n;
                best_distance = d;
            }
        }
        if (best_length >= min_match) {
            match(w, best_length, best_distance);
            at += best_length;
        } else {
            symbol(w, data[at]);
            ++at;
        }
    }
    // Symbol 256 ends the block. It is needed even for empty data, where it is the only symbol.
    symbol(w, 256);
    w.finish();
    // The checksum covers the uncompressed bytes and is stored high byte first, starting on a byte
    // boundary.
    const std::uint32_t check = adler32(data);
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(check >> shift));
    }
    return out;
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(v >> shift));
    }
}

// type must be four characters. The length counts data alone, while the CRC covers type and data,
// which is why start is taken after the length. data must not point into out, since out may
// reallocate as it grows.
void chunk(std::vector<std::uint8_t>& out, std::string_view type, std::span<const std::uint8_t> data) {
    put_u32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    put_u32(out, crc32(std::span(out).subspan(start)));
}

} // namespace

// Expects positive sizes and at least 3 * width * height bytes in rgb, which is not checked.
std::vector<std::uint8_t> encode_png(int width, int height, std::span<const std::uint8_t> rgb) {
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    // Includes the filter byte, so going back row_bytes lands on the same column of the row above.
    // Two pixels per row make 7 bytes.
    const std::size_t row_bytes = 1 + 3 * w;
    std::vector<std::uint8_t> raw;
    raw.reserve(row_bytes * h);
    for (std::size_t y = 0; y < h; ++y) {
        raw.push_back(0); // no filter
        const auto row = rgb.subspan(y * 3 * w, 3 * w);
        raw.insert(raw.end(), row.begin(), row.end());
    }

    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    put_u32(header, static_cast<std::uint32_t>(width));
    put_u32(header, static_cast<std::uint32_t>(height));
    header.insert(header.end(), {8, 2, 0, 0, 0}); // 8-bit RGB, deflate, no filter method, no interlace
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", zlib_compress(raw, row_bytes));
    chunk(png, "IEND", {});
    return png;
}

} // namespace veltrane::preview
