#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace veltrane {

bool is_valid_utf8(std::string_view text) noexcept;

// UTF-16 to UTF-8; nullopt when the text holds an unpaired surrogate.
std::optional<std::string> utf16_to_utf8(std::u16string_view text);

// UTF-8 (assumed valid) to UTF-16, written into a fixed field of `capacity`
// code units: zeroed, cut to capacity - 1 units and NUL-terminated. A source
// holding a NUL character leaves the field empty.
void copy_utf16(std::string_view utf8, char16_t* field, std::size_t capacity) noexcept;

// Copies UTF-8 into a fixed 8-bit field: at most capacity - 1 bytes, then NUL.
void copy_utf8(std::string_view utf8, char* field, std::size_t capacity) noexcept;

} // namespace veltrane
