/*
 * Checks the saved-state text in both directions: the exact bytes written, the texts the reader
 * takes or refuses, and floats surviving a round trip bit for bit. Two layers of JSON are
 * involved: the editor size is a small document of its own, which the outer document carries as an
 * escaped string under "fields", so getting a size back takes read_state_document first and
 * read_editor_state second. Two helpers wrap and unwrap a single number, so that the number tests
 * need not repeat the document around it. The tests share no data, but one of them switches the
 * process-wide C locale and has to put it back.
 */
#include "host/state_document.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

namespace veltrane {
namespace {

constexpr float inf = std::numeric_limits<float>::infinity();

// The text goes in verbatim, without quoting or checking, so a caller can pass null or a number
// the writer would never produce. The rest is spelled as compactly as the writer spells it, which
// lets NumberFormat use the result as expected output while other tests use it as input.
std::string single_param_document(std::string_view value_text)
{
    return std::string(R"({"version":"v","params":{"p":{"f32":)") + std::string(value_text) + R"(}},"fields":{}})";
}

// The f32 value of the single parameter "p", read back through the document reader.
std::optional<float> read_single_f32(std::string_view document)
{
    // A refused document and one of another shape both give nullopt, so a caller that expects a
    // refusal has to ask read_state_document itself. The kind is checked before f32 is read,
    // because the other kinds keep their value in other members.
    const auto parsed = read_state_document(document);
    if (!parsed || parsed->params.size() != 1 || parsed->params[0].second.kind != StateParamValue::Kind::f32) {
        return std::nullopt;
    }
    return parsed->params[0].second.f32;
}

TEST(StateDocument, DefaultDocumentBytes)
{
    // Whole numbers keep a ".0", so 260 takes five characters and the text 39 in all.
    const std::string editor_state = write_editor_state(260.0f, 360.0f);
    EXPECT_EQ(editor_state, R"({"size":{"width":260.0,"height":360.0}})");
    EXPECT_EQ(editor_state.size(), 39u);

    // Handed over in host order; written in byte order of the ids.
    const std::string document = write_state_document(
        "0.0.2", {{"gain", 0.0f}, {"clip_amount", 0.0f}, {"softness", 0.5f}}, {{"editor-state", editor_state}});
    // Inside the field the six quotes of the editor state each gain a backslash, so its 39
    // characters take 45 here. A change in member order, spacing or escaping fails this
    // comparison.
    EXPECT_EQ(document,
              R"({"version":"0.0.2","params":{"clip_amount":{"f32":0.0},"gain":{"f32":0.0},"softness":{"f32":0.5}},)"
              R"("fields":{"editor-state":"{\"size\":{\"width\":260.0,\"height\":360.0}}"}})");
    EXPECT_EQ(document.size(), 172u);

    // Reading back has to undo the escaping exactly: the field text must equal editor_state again
    // before read_editor_state can find the size in it.
    const auto parsed = read_state_document(document);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->version, "0.0.2");
    ASSERT_EQ(parsed->params.size(), 3u);
    const char* const ids[] = {"clip_amount", "gain", "softness"};
    const float values[] = {0.0f, 0.0f, 0.5f};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(parsed->params[i].first, ids[i]);
        EXPECT_EQ(parsed->params[i].second.kind, StateParamValue::Kind::f32);
        EXPECT_EQ(parsed->params[i].second.f32, values[i]);
    }
    ASSERT_EQ(parsed->fields.size(), 1u);
    EXPECT_EQ(parsed->fields[0].first, "editor-state");
    EXPECT_EQ(parsed->fields[0].second, editor_state);
    EXPECT_EQ(read_editor_state(parsed->fields[0].second), (std::pair{260.0f, 360.0f}));
}

TEST(StateDocument, NumberFormat)
{
    struct Case {
        float value;
        const char* text;
    };
    // The expected texts have just enough digits to identify the float: 1/3 gives 0.33333334, not
    // the longer expansion of its double value. Negative zero keeps its sign and exponents have at
    // least two digits. JSON has no NaN or infinity, so these become null.
    const Case cases[] = {
        {-6.0f, "-6.0"},
        {0.25f, "0.25"},
        {12.0f, "12.0"},
        {0.1f, "0.1"},
        {0.0f, "0.0"},
        {-0.0f, "-0.0"},
        {-60.0f, "-60.0"},
        {1.0f / 3.0f, "0.33333334"},
        {1e-7f, "1e-07"},
        {std::numeric_limits<float>::max(), "3.4028235e+38"},
        {std::numeric_limits<float>::quiet_NaN(), "null"},
        {inf, "null"},
        {-inf, "null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string document = write_state_document("v", {{"p", c.value}}, {});
        EXPECT_EQ(document, single_param_document(c.text));
        // The editor state has to format numbers by the same rules as the parameters, null
        // included.
        EXPECT_EQ(write_editor_state(c.value, 1.0f), std::string(R"({"size":{"width":)") + c.text + R"(,"height":1.0}})");
        if (std::isfinite(c.value)) {
            const auto back = read_single_f32(document);
            ASSERT_TRUE(back);
            // Compared as bits because 0.0f == -0.0f, which would hide a lost sign.
            EXPECT_EQ(std::bit_cast<std::uint32_t>(*back), std::bit_cast<std::uint32_t>(c.value));
        } else {
            // Writing a non-finite value succeeds, but the null it leaves is no f32, so the whole
            // document is refused on reading, not just that parameter.
            EXPECT_FALSE(read_state_document(document));
        }
    }
}

// Every finite float survives write and read bit for bit; the reader rounds the
// written text straight to float.
TEST(StateDocument, FloatsRoundTripExactly)
{
    // The fixed seed gives the same values on every run, so a failure can be repeated.
    std::mt19937 random(20240611);
    // The smallest subnormal and the smallest normal, then values around the limits of float
    // precision. The literal 16777217.0f already rounds to 16777216, since a float has 24
    // significant bits.
    std::vector<float> values = {std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::min(),
                                 16777217.0f, 8388608.5f, 1e-5f, 1e6f, 999999.94f};
    while (values.size() < 20000) {
        // Drawing bit patterns rather than numbers from a range reaches all exponents equally,
        // subnormals included. The patterns that are NaN or infinite are dropped, as they are
        // written as null.
        const float value = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
        if (std::isfinite(value)) {
            values.push_back(value);
        }
    }
    for (const float value : values) {
        const auto back = read_single_f32(write_state_document("v", {{"p", value}}, {}));
        ASSERT_TRUE(back) << value;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(*back), std::bit_cast<std::uint32_t>(value)) << value;
        // The height is the negated width, so both signs of each value are tried. It also shows
        // that the editor state reader does not check the range: negative, zero and huge sizes
        // come back as they were written.
        const auto size = read_editor_state(write_editor_state(value, -value));
        ASSERT_TRUE(size) << value;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(size->first), std::bit_cast<std::uint32_t>(value)) << value;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(size->second), std::bit_cast<std::uint32_t>(-value)) << value;
    }
}

TEST(StateDocument, StringsEscapedAndReadBack)
{
    const std::string key = "q\"b\\c\b\t\n\f\r\x01\x1f\x7f \xc3\xa9/";
    const std::string text = R"({"size":{"width":1.0,"height":2.0}})";
    const std::string document = write_state_document("v\"", {{key, 1.0f}}, {{key, text}});
    // Split in two because a raw literal cannot hold the \x escapes; the second part also supplies
    // the closing quote.
    const std::string escaped_key = R"("q\"b\\c\b\t\n\f\r\u0001\u001f)" "\x7f \xc3\xa9/\"";
    EXPECT_EQ(document, R"({"version":"v\"","params":{)" + escaped_key + R"(:{"f32":1.0}},"fields":{)" + escaped_key +
                            R"(:"{\"size\":{\"width\":1.0,\"height\":2.0}}"}})");

    const auto parsed = read_state_document(document);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->version, "v\"");
    ASSERT_EQ(parsed->params.size(), 1u);
    EXPECT_EQ(parsed->params[0].first, key);
    ASSERT_EQ(parsed->fields.size(), 1u);
    EXPECT_EQ(parsed->fields[0].first, key);
    EXPECT_EQ(parsed->fields[0].second, text);
}

// The writer does not validate its strings, whereas the reader refuses invalid UTF-8, so a
// document written from such bytes cannot be read back.
TEST(StateDocument, InvalidUtf8IsWrittenUnchanged)
{
    EXPECT_EQ(write_state_document("\xff\xc3", {}, {}), "{\"version\":\"\xff\xc3\",\"params\":{},\"fields\":{}}");
}

// The top level must hold version, params and fields once each, in any order, and other members
// there are skipped. Below it the reader is stricter: a parameter is an object with exactly one
// member, which names a known kind, and ids and field keys may not repeat. Nothing but white space
// may follow the document.
TEST(StateDocument, ReaderAcceptsOrRefuses)
{
    struct Case {
        const char* name;
        std::string text;
        bool parses;
    };
    const std::string ok_params = R"("params":{"gain":{"f32":1.5}})";
    // Some pairs mark where a rule ends. An f32 may be written as an integer, but an i32 may not
    // be written as 3.0, and 2147483648 is one more than it can hold. Skipped members may repeat
    // keys inside, yet still have to be valid: 1e300 passes, while 1e400 exceeds a double and
    // fails the whole document.
    const Case cases[] = {
        {"minimal", R"({"version":"0.0.2","params":{},"fields":{}})", true},
        {"any member order", R"({"fields":{},"params":{},"version":"0.0.2"})", true},
        {"white space between tokens and after",
         " \t\n{ \"version\" : \"0.0.2\" ,\r\n \"params\" : { \"gain\" : { \"f32\" : 1.5 } } , \"fields\" : { } }\n\t ",
         true},
        {"later version", R"({"version":"9.9.9",)" + ok_params + R"(,"fields":{}})", true},
        {"unknown top-level members skipped",
         R"({"x":[1,{"a":null}],"version":"v","y":{"z":{"w":{}}},)" + ok_params + R"(,"fields":{},"n":1e300})",
         true},
        {"repeated keys inside a skipped member", R"({"x":{"a":1,"a":2},"version":"v","params":{},"fields":{}})",
         true},
        {"empty fields", R"({"version":"v",)" + ok_params + R"(,"fields":{}})", true},
        {"every kind", R"({"version":"v","params":{"a":{"f32":1},"b":{"i32":-3},"c":{"bool":true},"d":{"string":"x"}},"fields":{}})",
         true},
        {"f32 given as a negative integer", R"({"version":"v","params":{"p":{"f32":-12}},"fields":{}})", true},

        {"empty input", "", false},
        {"only white space", " \n", false},
        {"not an object", R"(["version","params","fields"])", false},
        {"a string", R"("{}")", false},
        {"missing version", R"({"params":{},"fields":{}})", false},
        {"missing params", R"({"version":"v","fields":{}})", false},
        {"missing fields", R"({"version":"v",)" + ok_params + "}", false},
        {"repeated version", R"({"version":"v","version":"v","params":{},"fields":{}})", false},
        {"repeated params", R"({"version":"v",)" + ok_params + "," + ok_params + R"(,"fields":{}})", false},
        {"repeated fields", R"({"version":"v","params":{},"fields":{},"fields":{}})", false},
        {"version a number", R"({"version":2,"params":{},"fields":{}})", false},
        {"version null", R"({"version":null,"params":{},"fields":{}})", false},
        {"params an array", R"({"version":"v","params":[],"fields":{}})", false},
        {"fields a string", R"({"version":"v","params":{},"fields":"{}"})", false},
        {"f32 null", R"({"version":"v","params":{"p":{"f32":null}},"fields":{}})", false},
        {"f32 a string", R"({"version":"v","params":{"p":{"f32":"1.0"}},"fields":{}})", false},
        {"i32 with a fraction", R"({"version":"v","params":{"p":{"i32":3.0}},"fields":{}})", false},
        {"i32 beyond 32 bits", R"({"version":"v","params":{"p":{"i32":2147483648}},"fields":{}})", false},
        {"bool a number", R"({"version":"v","params":{"p":{"bool":1}},"fields":{}})", false},
        {"string a number", R"({"version":"v","params":{"p":{"string":1}},"fields":{}})", false},
        {"two kind members", R"({"version":"v","params":{"p":{"f32":1.0,"i32":1}},"fields":{}})", false},
        {"kind member repeated", R"({"version":"v","params":{"p":{"f32":1.0,"f32":2.0}},"fields":{}})", false},
        {"kind and another member", R"({"version":"v","params":{"p":{"f32":1.0,"unit":"dB"}},"fields":{}})", false},
        {"no kind member", R"({"version":"v","params":{"p":{}},"fields":{}})", false},
        {"unknown kind", R"({"version":"v","params":{"p":{"f64":1.0}},"fields":{}})", false},
        {"bare value", R"({"version":"v","params":{"p":1.0},"fields":{}})", false},
        {"repeated param id", R"({"version":"v","params":{"p":{"f32":1.0},"p":{"f32":1.0}},"fields":{}})", false},
        {"field not a string", R"({"version":"v","params":{},"fields":{"editor-state":{"size":{}}}})", false},
        {"repeated field key", R"({"version":"v","params":{},"fields":{"k":"{}","k":"{}"}})", false},
        {"trailing garbage", R"({"version":"v","params":{},"fields":{}}x)", false},
        {"second value", R"({"version":"v","params":{},"fields":{}}{})", false},
        {"truncated", R"({"version":"v","params":{},"fields":{})", false},
        {"trailing comma", R"({"version":"v","params":{},"fields":{},})", false},
        {"number beyond double range in a skipped member", R"({"x":1e400,"version":"v","params":{},"fields":{}})",
         false},
        {"raw control byte in a string", "{\"version\":\"a\x01\",\"params\":{},\"fields\":{}}", false},
        {"invalid UTF-8 in a string", "{\"version\":\"\xff\",\"params\":{},\"fields\":{}}", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read_state_document(c.text).has_value(), c.parses) << c.name;
    }
}

TEST(StateDocument, ReadValues)
{
    const auto parsed = read_state_document(
        R"({"fields":{"zeta":"","alpha":"[1]"},"version":"9.9.9","params":{"softness":{"bool":false},)"
        R"("gain":{"f32":12},"drive":{"i32":3},"clip_amount":{"string":"a\u00e9\n"},"min":{"i32":-2147483648}}})");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->version, "9.9.9");
    ASSERT_EQ(parsed->params.size(), 5u);
    const auto& params = parsed->params;
    EXPECT_EQ(params[0].first, "clip_amount");
    EXPECT_EQ(params[0].second.kind, StateParamValue::Kind::string);
    EXPECT_EQ(params[0].second.string, "a\xc3\xa9\n");
    EXPECT_EQ(params[1].first, "drive");
    EXPECT_EQ(params[1].second.kind, StateParamValue::Kind::i32);
    EXPECT_EQ(params[1].second.i32, 3);
    EXPECT_EQ(params[2].first, "gain");
    EXPECT_EQ(params[2].second.kind, StateParamValue::Kind::f32);
    EXPECT_EQ(params[2].second.f32, 12.0f);
    EXPECT_EQ(params[3].first, "min");
    EXPECT_EQ(params[3].second.i32, std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(params[4].first, "softness");
    EXPECT_EQ(params[4].second.kind, StateParamValue::Kind::boolean);
    EXPECT_FALSE(params[4].second.boolean);
    ASSERT_EQ(parsed->fields.size(), 2u);
    EXPECT_EQ(parsed->fields[0], (std::pair<std::string, std::string>{"alpha", "[1]"}));
    EXPECT_EQ(parsed->fields[1], (std::pair<std::string, std::string>{"zeta", ""}));
}

// A number outside the range of float is not refused: too large gives an infinity and too small a
// zero, each with its sign. Thus 3.4028235e38 is still the largest float, while 3.4028236e38 lies
// past the halfway point to 2^128 and becomes infinite. Integers are rounded too, so 2^64 - 1
// reads as 2^64.
TEST(StateDocument, NumberTextsRoundedToFloat)
{
    struct Case {
        const char* text;
        float value;
    };
    const Case cases[] = {
        {"1e39", inf},
        {"-1e39", -inf},
        {"3.4028236e38", inf},
        {"3.4028235e38", std::numeric_limits<float>::max()},
        {"1e-50", 0.0f},
        {"-1e-50", -0.0f},
        {"1e-45", std::numeric_limits<float>::denorm_min()},
        {"18446744073709551615", 18446744073709551616.0f},
        {"123456789012345678901234567890", 1.2345679e29f},
        {"0.30000001192092896", 0.3f},
        // Just above the midpoint between 1 and the next float: a detour through
        // double lands on the midpoint itself and rounds down to 1.
        {"1.0000000596046447753907", 1.00000012f},
        {"1E2", 100.0f},
        {"1e+2", 100.0f},
    };
    for (const Case& c : cases) {
        const auto value = read_single_f32(single_param_document(c.text));
        ASSERT_TRUE(value) << c.text;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(*value), std::bit_cast<std::uint32_t>(c.value)) << c.text;
    }
}

// Hosts may switch the C locale to one with a decimal comma; nlohmann's lexer
// then hands over number texts with that comma.
TEST(StateDocument, NumbersReadUnderDecimalCommaLocale)
{
    // A null name only queries the locale. The result is copied because later setlocale calls may
    // overwrite the string it points to.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    // The POSIX names first, then the Windows C runtime's.
    const char* const comma_locales[] = {"de_DE.UTF-8", "fr_FR.UTF-8", "German_Germany.1252", "French_France.1252"};
    // The predicate does the switching: none_of stops at the first name that setlocale accepts,
    // and that locale stays in force. If every name fails, nothing has changed, so the skip has
    // nothing to restore.
    if (std::none_of(std::begin(comma_locales), std::end(comma_locales),
                     [](const char* name) { return std::setlocale(LC_NUMERIC, name) != nullptr; })) {
        GTEST_SKIP() << "no locale with a decimal comma installed";
    }
    // Both readers and the writer run while the comma is in force. A parser that followed the
    // locale could stop at the point and return 260 for 260.5, and such a writer would put a comma
    // into the JSON.
    const auto value = read_single_f32(single_param_document("-0.25e1"));
    const auto size = read_editor_state(R"({"size":{"width":260.5,"height":1.0000000596046447753907}})");
    const std::string written = write_editor_state(260.5f, 0.125f);
    // Restored before the checks, so that their outcome cannot leave the comma locale to later
    // tests in this process.
    std::setlocale(LC_NUMERIC, previous.c_str());
    EXPECT_EQ(value, -2.5f);
    EXPECT_EQ(size, (std::pair{260.5f, 1.00000012f}));
    EXPECT_EQ(written, R"({"size":{"width":260.5,"height":0.125}})");
}

// A reader that recursed once per level could exhaust the stack at this depth and crash the test
// instead of failing it. The deep member stands first in one document and last in the other, so
// skipping has to work both before and after the known members.
TEST(StateDocument, DeepNestingInSkippedMemberIsHarmless)
{
    const std::size_t depth = 200000;
    std::string arrays = R"({"x":)" + std::string(depth, '[') + std::string(depth, ']');
    arrays += R"(,"version":"v","params":{},"fields":{}})";
    EXPECT_TRUE(read_state_document(arrays));

    std::string objects = R"({"version":"v","params":{"p":{"f32":1.0}},"fields":{},"x":)";
    for (std::size_t i = 0; i < depth; ++i) {
        objects += R"({"a":)";
    }
    // One brace for each level, and a last one for the document itself.
    objects += "0" + std::string(depth, '}') + "}";
    EXPECT_TRUE(read_state_document(objects));

    // Malformed deep input must be refused just as calmly. In the first text the second brace
    // already stands where a key is required; the second text is an array that never closes.
    EXPECT_FALSE(read_state_document(std::string(depth, '{')));
    EXPECT_FALSE(read_editor_state(std::string(depth, '[')));
}

// The inner document follows the outer one's rules: unknown members are skipped at both levels,
// while size, width and height must each appear exactly once, the last two as numbers inside size.
TEST(EditorStateText, ReaderAcceptsOrRefuses)
{
    struct Case {
        const char* text;
        std::optional<std::pair<float, float>> size;
    };
    // In the second case the height of 1 beside size must not be mistaken for the one inside it,
    // so 300 is expected.
    const Case cases[] = {
        {R"({"size":{"width":400.0,"height":300.0}})", std::pair{400.0f, 300.0f}},
        {R"({"height":1,"size":{"scale":2.0,"height":300,"width":400.5,"open":true},"open":[{}]})",
         std::pair{400.5f, 300.0f}},
        {" {\"size\" : {\"width\" : 1e3 , \"height\" : 2E1}} \n", std::pair{1000.0f, 20.0f}},
        {R"({"size":{"width":400.0}})", std::nullopt},
        {R"({"size":{"height":300.0}})", std::nullopt},
        {R"({"width":400.0,"height":300.0})", std::nullopt},
        {R"({"size":{"width":400.0,"width":500.0,"height":300.0}})", std::nullopt},
        {R"({"size":{"width":400.0,"height":300.0},"size":{"width":400.0,"height":300.0}})", std::nullopt},
        {R"({"size":{"width":null,"height":300.0}})", std::nullopt},
        {R"({"size":{"width":"400","height":300.0}})", std::nullopt},
        {R"({"size":[400.0,300.0]})", std::nullopt},
        {R"({"size":{"width":400.0,"height":300.0}} x)", std::nullopt},
        {"", std::nullopt},
        {"null", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read_editor_state(c.text), c.size) << c.text;
    }
}

} // namespace
} // namespace veltrane
