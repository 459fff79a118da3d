#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veltrane {

// Our documents are a few hundred bytes. A stream that claims more than this
// is damage, not a state of ours: it is refused before anything is reserved.
inline constexpr std::uint64_t max_state_document_bytes = 16u << 20;

// A parameter value as stored in the saved state, tagged with its kind member.
struct StateParamValue {
    enum class Kind { f32, i32, boolean, string };

    Kind kind = Kind::f32;
    float f32 = 0.0f;
    std::int32_t i32 = 0;
    bool boolean = false;
    std::string string;
};

// A saved state as read back, before anything of it is applied to an instance.
struct StateDocument {
    std::string version;
    std::vector<std::pair<std::string, StateParamValue>> params; // ascending byte order of the ids
    std::vector<std::pair<std::string, std::string>> fields;     // key -> JSON text, ascending byte order of the keys
};

// Builds the compact saved-state document. `params` are (id, base plain value)
// pairs and `fields` (key, JSON text) pairs, both in any order and each key once;
// they are written sorted by key. Non-finite values are written as null, which
// the reader refuses: callers hand in finite values. Throws only std::bad_alloc.
std::string write_state_document(std::string_view version,
                                 std::vector<std::pair<std::string, float>> params,
                                 std::vector<std::pair<std::string, std::string>> fields);

// Strict reader of a saved-state document; nullopt on any violation, never throws.
//
// Beyond the plain JSON rules:
// - A repeated id inside "params" or a repeated key inside "fields" fails the
//   whole document rather than letting one copy win: such a document was not
//   written by this plug-in, and refusing it leaves the instance untouched instead
//   of guessing which value was meant.
// - A member of "params" must be an object with exactly one member, and that
//   member must be one of "f32", "i32", "bool", "string"; any other member fails.
// - Numbers read as "f32" are rounded to the nearest float; magnitudes beyond
//   the float range become ±infinity (applying a value clamps it to the
//   parameter's range) and tiny ones ±0. A number beyond the double range
//   anywhere in the text, even inside a skipped member, fails the document.
// - Duplicate keys inside skipped members are not examined.
// - Strings must be valid UTF-8. A leading UTF-8 byte order mark is tolerated.
std::optional<StateDocument> read_state_document(std::string_view bytes);

// The "editor-state" field text: {"size":{"width":W,"height":H}} with the
// document's number format. Throws only std::bad_alloc.
std::string write_editor_state(float width, float height);

// Reads an editor-state text into (width, height). "size", and "width" and
// "height" inside it, must each appear exactly once (a repeated one fails like a
// missing one) with an object and numbers as values; other members are skipped.
// Values outside the float range become ±infinity, as in the document reader;
// the caller decides what size it accepts. nullopt on any violation, never throws.
std::optional<std::pair<float, float>> read_editor_state(std::string_view text);

} // namespace veltrane
