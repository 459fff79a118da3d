/*
 * Checks UTF-8 and converts text between UTF-8 and UTF-16, both into a growing string and into
 * fixed-size character fields. The functions share no state. Validation and the UTF-16 reader
 * report malformed input through their results, while the two field writers return nothing and
 * shorten what does not fit. The UTF-16 field writer decodes without checking, so text of unknown
 * origin has to pass the validator first.
 */
#include "host/text_encoding.h"

#include <algorithm>
#include <cstring>

namespace veltrane {

bool is_valid_utf8(std::string_view text) noexcept {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        std::size_t len = 0;
        char32_t cp = 0;
        if (b < 0x80) {
            ++i;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            len = 2;
            cp = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            len = 3;
            cp = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            len = 4;
            cp = b & 0x07;
        } else {
            // Reached by a stray continuation byte (0x80 to 0xBF) or by 0xF8 and above, neither of
            // which can start a sequence.
            return false;
        }
        // Must precede the loop below, which reads up to text[i + len - 1].
        if (i + len > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < len; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xC0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (c & 0x3F);
        }
        // Indexed by sequence length, this rejects overlong forms: C0 80 decodes to 0, below the
        // two-byte minimum of 0x80. Entries 0 and 1 are only padding.
        const char32_t min_for_len[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < min_for_len[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += len;
    }
    return true;
}

std::optional<std::string> utf16_to_utf8(std::u16string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) {
                return std::nullopt;
            }
            // For example, D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra increment
            // then skips the low half.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return std::nullopt;
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

void copy_utf16(std::string_view utf8, char16_t* field, std::size_t capacity) noexcept {
    if (field == nullptr || capacity == 0) {
        return;
    }
    // Zeroing the whole field first supplies the terminator for every later exit, including the
    // early return.
    std::fill(field, field + capacity, u'\0');
    if (utf8.find('\0') != std::string_view::npos) {
        return;
    }
    std::size_t out = 0;
    std::size_t i = 0;
    while (i < utf8.size() && out + 1 < capacity) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        char32_t cp = b;
        std::size_t len = 1;
        if (b >= 0xF0) {
            len = 4;
            cp = b & 0x07;
        } else if (b >= 0xE0) {
            len = 3;
            cp = b & 0x0F;
        } else if (b >= 0xC0) {
            len = 2;
            cp = b & 0x1F;
        }
        for (std::size_t k = 1; k < len && i + k < utf8.size(); ++k) {
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        }
        i += len;
        if (cp >= 0x10000) {
            // A surrogate pair is written whole or not at all. With capacity 4 and out at 2, it
            // would fill units 2 and 3 and leave no terminator, so conversion stops.
            if (out + 2 >= capacity) {
                break;
            }
            cp -= 0x10000;
            field[out++] = static_cast<char16_t>(0xD800 + (cp >> 10));
            field[out++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            field[out++] = static_cast<char16_t>(cp);
        }
    }
}

void copy_utf8(std::string_view utf8, char* field, std::size_t capacity) noexcept {
    if (field == nullptr || capacity == 0) {
        return;
    }
    std::memset(field, 0, capacity);
    // The limit counts bytes, not characters; a capacity of 1 copies nothing and leaves just the
    // NUL.
    const std::size_t n = std::min(utf8.size(), capacity - 1);
    std::memcpy(field, utf8.data(), n);
}

} // namespace veltrane
