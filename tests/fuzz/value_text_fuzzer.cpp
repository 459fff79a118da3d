// Text typed by users or sent by hosts: the parsers never produce NaN, a
// parameter's parse stays within 0..1, and a shown text reads back as itself.

#include "fuzz_support.h"

#include "params/parse_text.h"
#include "veltrane_params.h"

#include <string>
#include <string_view>

using namespace veltrane;

namespace {

VeltraneParams& params() {
    static VeltraneParams p;
    return p;
}

bool within(std::string_view inner, std::string_view outer) {
    return inner.data() >= outer.data() && inner.data() + inner.size() <= outer.data() + outer.size();
}

void check_trim(std::string_view text) {
    const std::string_view trimmed = trim_unicode_whitespace(text);
    VELTRANE_FUZZ_CHECK(within(trimmed, text));
    VELTRANE_FUZZ_CHECK(trim_unicode_whitespace(trimmed) == trimmed);
}

void check_number(std::optional<float> v) { VELTRANE_FUZZ_CHECK(!v || !std::isnan(*v)); }

// The text a parameter shows for a normalized value parses back to about that
// value: two decimals of plain value, or a whole percent.
void check_round_trip(FloatParameter& p, float normalized) {
    if (!std::isfinite(normalized)) {
        return;
    }
    const float expected = FloatRange::limit(normalized, 0.0f, 1.0f);
    for (const bool with_unit : {true, false}) {
        const std::optional<float> back = p.parse_text(p.value_text(normalized, with_unit));
        VELTRANE_FUZZ_CHECK(back.has_value());
        const float tolerance = 0.0051f / (p.range().max - p.range().min) + 1e-6f;
        VELTRANE_FUZZ_CHECK(std::fabs(*back - expected) <= (p.unit() == "%" ? 0.0051f : tolerance));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silence_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check_trim(text);
    (void)parse_strict_number(text); // "nan" is a number here; the callers below refuse it
    check_number(parse_percentage_text(text));
    check_number(parse_plain_text(text, " dB"));
    check_number(parse_plain_text(text, "%"));
    check_number(parse_plain_text(text, ""));
    // A unit taken from the input itself: its first byte says how long.
    if (size > 0) {
        const std::size_t unit_length = std::min<std::size_t>(data[0] % 8, size - 1);
        check_number(parse_plain_text(text.substr(1 + unit_length), text.substr(1, unit_length)));
    }

    for (const ParamListEntry& e : params().param_list()) {
        const std::optional<float> n = e.param->parse_text(text);
        VELTRANE_FUZZ_CHECK(!n || (*n >= 0.0f && *n <= 1.0f));
    }

    fuzz::ByteReader reader(data, size);
    const float normalized = reader.take<float>();
    for (const ParamListEntry& e : params().param_list()) {
        check_round_trip(*e.param, normalized);
    }
    return 0;
}
