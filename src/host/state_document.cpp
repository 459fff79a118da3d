#include "host/state_document.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <system_error>

namespace veltrane {
namespace {

// With float as its number type, nlohmann's serializer writes the shortest text
// that reads back to the same float, keeps ".0" on integral values, uses an
// exponent outside roughly 0.0001 <= |x| < 1e6 and writes NaN and infinity as null.
using FloatJson = nlohmann::basic_json<std::map, std::vector, std::string, bool, std::int64_t,
                                       std::uint64_t, float>;

void append_number(std::string& out, float value)
{
    out += FloatJson(value).dump();
}

// nlohmann's string serializer throws on, drops or replaces bytes that are not
// valid UTF-8; the document keeps every byte at or above 0x20 as it is.
void append_string(std::string& out, std::string_view text)
{
    static constexpr char hex_digits[] = "0123456789abcdef";
    out += '"';
    for (const char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default: {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20) {
                out += "\\u00";
                out += hex_digits[byte >> 4];
                out += hex_digits[byte & 0x0f];
            } else {
                out += c;
            }
        }
        }
    }
    out += '"';
}

template <typename Value>
void sort_by_key(std::vector<std::pair<std::string, Value>>& members)
{
    std::ranges::sort(members, {}, [](const auto& member) -> const std::string& { return member.first; });
}

template <typename Value>
bool has_repeated_key(const std::vector<std::pair<std::string, Value>>& sorted_members)
{
    return std::ranges::adjacent_find(sorted_members, {}, [](const auto& member) -> const std::string& {
               return member.first;
           }) != sorted_members.end();
}

struct Member;

// What the reader keeps of a JSON value. Objects keep every member in document
// order, repeats included, so that "exactly once" can be checked.
struct Node {
    enum class Type { null, boolean, number, string, array, object };

    explicit Node(Type node_type = Type::null);

    Type type;
    bool boolean = false;
    float f32 = 0.0f;                // any number, rounded to float
    std::optional<std::int32_t> i32; // integer numbers that fit
    std::string string;
    std::vector<Member> members;
};

struct Member {
    std::string name;
    Node value;
};

// Defined once Member is complete: the members vector's constructor needs it.
Node::Node(Type node_type) : type(node_type) {}

// Rounds the number's own text straight to float; converting the double that
// nlohmann already made would round twice.
std::optional<float> text_to_f32(std::string text, double value)
{
    // nlohmann's lexer stores the C locale's decimal point in place of '.'.
    std::ranges::replace_if(
        text,
        [](char c) { return !std::isdigit(static_cast<unsigned char>(c)) && c != '-' && c != '+' && c != 'e' && c != 'E'; },
        '.');
    float result = 0.0f;
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, result);
    if (stop != end) {
        return std::nullopt;
    }
    if (error == std::errc::result_out_of_range) {
        const float magnitude = std::fabs(value) < 1.0 ? 0.0f : std::numeric_limits<float>::infinity();
        return text.front() == '-' ? -magnitude : magnitude;
    }
    if (error != std::errc{}) {
        return std::nullopt;
    }
    return result;
}

// nlohmann SAX handler that builds a Node tree. Objects deeper than `kept_depth`
// and all arrays are recorded by their type only: nothing reads their content,
// and a deeply nested input cannot build a deep tree.
class NodeBuilder {
public:
    explicit NodeBuilder(std::size_t kept_depth) : kept_depth_(kept_depth) {}

    Node take_root() { return std::move(root_); }

    bool null() { return add(Node()); }

    bool boolean(bool value)
    {
        Node node(Node::Type::boolean);
        node.boolean = value;
        return add(std::move(node));
    }

    bool number_integer(std::int64_t value) { return add(integer_node(value)); }
    bool number_unsigned(std::uint64_t value) { return add(integer_node(value)); }

    bool number_float(double value, const std::string& text)
    {
        if (skipped_depth_ > 0) {
            return true;
        }
        const auto f32 = text_to_f32(text, value);
        if (!f32) {
            return false;
        }
        Node node(Node::Type::number);
        node.f32 = *f32;
        return add(std::move(node));
    }

    bool string(std::string& value)
    {
        Node node(Node::Type::string);
        node.string = std::move(value);
        return add(std::move(node));
    }

    bool binary(nlohmann::json::binary_t&) { return false; }

    bool start_object(std::size_t)
    {
        if (skipped_depth_ > 0) {
            ++skipped_depth_;
            return true;
        }
        Node* const object = place(Node(Node::Type::object));
        if (open_.size() < kept_depth_) {
            open_.push_back(object);
        } else {
            skipped_depth_ = 1;
        }
        return true;
    }

    bool key(std::string& name)
    {
        if (skipped_depth_ == 0) {
            key_ = std::move(name);
        }
        return true;
    }

    bool end_object()
    {
        if (skipped_depth_ > 0) {
            --skipped_depth_;
        } else {
            open_.pop_back();
        }
        return true;
    }

    bool start_array(std::size_t)
    {
        if (skipped_depth_ == 0) {
            place(Node(Node::Type::array));
        }
        ++skipped_depth_;
        return true;
    }

    bool end_array()
    {
        --skipped_depth_;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) { return false; }

private:
    template <typename Integer>
    static Node integer_node(Integer value)
    {
        Node node(Node::Type::number);
        node.f32 = static_cast<float>(value);
        if (std::in_range<std::int32_t>(value)) {
            node.i32 = static_cast<std::int32_t>(value);
        }
        return node;
    }

    bool add(Node node)
    {
        if (skipped_depth_ == 0) {
            place(std::move(node));
        }
        return true;
    }

    // Pointers into a parent's members stay valid while that parent is open:
    // the parent gains no member before the child closes.
    Node* place(Node node)
    {
        if (open_.empty()) {
            root_ = std::move(node);
            return &root_;
        }
        auto& members = open_.back()->members;
        members.push_back(Member{std::move(key_), std::move(node)});
        return &members.back().value;
    }

    std::size_t kept_depth_;
    Node root_;
    std::vector<Node*> open_;
    std::string key_;
    std::size_t skipped_depth_ = 0;
};

// The root object, when `text` is one JSON value with nothing but white space around it.
std::optional<Node> parse_object(std::string_view text, std::size_t kept_depth)
{
    NodeBuilder builder(kept_depth);
    if (!nlohmann::json::sax_parse(text.begin(), text.end(), &builder)) {
        return std::nullopt;
    }
    Node root = builder.take_root();
    if (root.type != Node::Type::object) {
        return std::nullopt;
    }
    return root;
}

// The value of `name` when it appears exactly once in `object` with the given type.
const Node* sole_member(const Node& object, std::string_view name, Node::Type type)
{
    const Node* found = nullptr;
    for (const auto& [member_name, value] : object.members) {
        if (member_name == name) {
            if (found != nullptr) {
                return nullptr;
            }
            found = &value;
        }
    }
    return found != nullptr && found->type == type ? found : nullptr;
}

std::optional<StateParamValue> read_param_value(const Node& node)
{
    if (node.type != Node::Type::object || node.members.size() != 1) {
        return std::nullopt;
    }
    const auto& [kind, value] = node.members.front();
    StateParamValue result;
    if (kind == "f32" && value.type == Node::Type::number) {
        result.kind = StateParamValue::Kind::f32;
        result.f32 = value.f32;
    } else if (kind == "i32" && value.i32) {
        result.kind = StateParamValue::Kind::i32;
        result.i32 = *value.i32;
    } else if (kind == "bool" && value.type == Node::Type::boolean) {
        result.kind = StateParamValue::Kind::boolean;
        result.boolean = value.boolean;
    } else if (kind == "string" && value.type == Node::Type::string) {
        result.kind = StateParamValue::Kind::string;
        result.string = value.string;
    } else {
        return std::nullopt;
    }
    return result;
}

// Top level, "params" and "fields", and the objects inside "params".
constexpr std::size_t document_kept_depth = 3;
// Top level and "size".
constexpr std::size_t editor_state_kept_depth = 2;

} // namespace

std::string write_state_document(std::string_view version,
                                 std::vector<std::pair<std::string, float>> params,
                                 std::vector<std::pair<std::string, std::string>> fields)
{
    sort_by_key(params);
    sort_by_key(fields);

    std::string out = "{\"version\":";
    append_string(out, version);
    out += ",\"params\":{";
    for (std::size_t i = 0; i < params.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        append_string(out, params[i].first);
        out += ":{\"f32\":";
        append_number(out, params[i].second);
        out += '}';
    }
    out += "},\"fields\":{";
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        append_string(out, fields[i].first);
        out += ':';
        append_string(out, fields[i].second);
    }
    out += "}}";
    return out;
}

std::optional<StateDocument> read_state_document(std::string_view bytes)
{
    // Only allocation can throw here; a document too large to hold does not load.
    try {
        const auto root = parse_object(bytes, document_kept_depth);
        if (!root) {
            return std::nullopt;
        }
        const Node* const version = sole_member(*root, "version", Node::Type::string);
        const Node* const params = sole_member(*root, "params", Node::Type::object);
        const Node* const fields = sole_member(*root, "fields", Node::Type::object);
        if (version == nullptr || params == nullptr || fields == nullptr) {
            return std::nullopt;
        }

        StateDocument document;
        document.version = version->string;
        for (const auto& [id, node] : params->members) {
            auto value = read_param_value(node);
            if (!value) {
                return std::nullopt;
            }
            document.params.emplace_back(id, std::move(*value));
        }
        for (const auto& [key, node] : fields->members) {
            if (node.type != Node::Type::string) {
                return std::nullopt;
            }
            document.fields.emplace_back(key, node.string);
        }

        sort_by_key(document.params);
        sort_by_key(document.fields);
        if (has_repeated_key(document.params) || has_repeated_key(document.fields)) {
            return std::nullopt;
        }
        return document;
    } catch (...) {
        return std::nullopt;
    }
}

std::string write_editor_state(float width, float height)
{
    std::string out = "{\"size\":{\"width\":";
    append_number(out, width);
    out += ",\"height\":";
    append_number(out, height);
    out += "}}";
    return out;
}

std::optional<std::pair<float, float>> read_editor_state(std::string_view text)
{
    try {
        const auto root = parse_object(text, editor_state_kept_depth);
        if (!root) {
            return std::nullopt;
        }
        const Node* const size = sole_member(*root, "size", Node::Type::object);
        if (size == nullptr) {
            return std::nullopt;
        }
        const Node* const width = sole_member(*size, "width", Node::Type::number);
        const Node* const height = sole_member(*size, "height", Node::Type::number);
        if (width == nullptr || height == nullptr) {
            return std::nullopt;
        }
        return std::pair{width->f32, height->f32};
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace veltrane
