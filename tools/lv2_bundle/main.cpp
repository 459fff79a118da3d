// veltrane-lv2-turtle: writes the LV2 bundle's manifest.ttl and veltrane.ttl from the
// parameter table and identity that the CLAP and VST3 bindings serve, so the three formats
// cannot disagree about ports, ranges, defaults or units.
//
// Usage: veltrane-lv2-turtle BUNDLE_DIR BINARY_NAME

#include "host/lv2/lv2_ports.h"
#include "identity.h"
#include "veltrane_params.h"

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace veltrane::lv2 {
namespace {

// The text goes in unescaped, so it has to be valid between angle brackets already. A relative
// name, such as that of the binary, is resolved by the reader against the location of the Turtle
// file.
std::string iri(std::string_view text) { return "<" + std::string(text) + ">"; }

// Quotes and backslashes get a backslash in front, so a"b is written as "a\"b". Other characters
// pass through unchanged, and as this is Turtle's short string form, the text must not contain
// line breaks.
std::string literal(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

// A Turtle decimal: the shortest text that reads back to the same float, with a
// decimal point so that it is never read as an integer.
std::string number(float value) {
    // 32 characters are ample for the shortest form of a float, which even with sign and exponent
    // stays around 15, so the result's error code is not looked at. Unlike stream output, to_chars
    // ignores the locale and always writes a point.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    // 24 comes out of to_chars as "24" and becomes "24.0", while "0.5" stays as it is. Text with
    // an exponent is left alone too, since Turtle already reads it as a floating-point number.
    if (text.find_first_of(".e") == std::string::npos) {
        text += ".0";
    }
    return text;
}

// Matches the display suffix exactly, including the space in front of dB. The names returned rely
// on the units prefix that description() declares. Any other suffix gives an empty view, and the
// port is then written without a unit.
std::string_view unit_iri(std::string_view unit_text) {
    if (unit_text == " dB") {
        return "units:db";
    }
    if (unit_text == "%") {
        return "units:pc";
    }
    return {};
}

// "0.0.2" gives minor 0 and micro 2; LV2 keeps the major version in the URI.
std::pair<int, int> minor_micro(std::string_view version) {
    // The version must contain both dots. For "0.0.2" they are at 1 and 3, so the parts are one
    // character from position 2 and everything from position 4.
    const std::size_t first = version.find('.');
    const std::size_t second = version.find('.', first + 1);
    const auto parse = [](std::string_view part) {
        int value = 0;
        // Parsing stops at the first character that is not a digit, and a part without leading
        // digits leaves the value at 0.
        std::from_chars(part.data(), part.data() + part.size(), value);
        return value;
    };
    return {parse(version.substr(first + 1, second - first - 1)), parse(version.substr(second + 1))};
}

// The small file that a host reads first to discover what the bundle offers; rdfs:seeAlso sends it
// on to veltrane.ttl for the rest. The plug-in and its UI name the same binary, and their URIs
// must be the ones description() uses as subjects, or the two files would describe different
// things.
std::string manifest(std::string_view binary) {
    std::ostringstream out;
    out << "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
        << "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
        << "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n\n"
        << iri(identity::lv2_uri) << "\n"
        << "    a lv2:Plugin ;\n"
        << "    lv2:binary " << iri(binary) << " ;\n"
        << "    rdfs:seeAlso <veltrane.ttl> .\n\n"
        << iri(identity::lv2_ui_uri) << "\n"
        << "    a ui:X11UI ;\n"
        << "    ui:binary " << iri(binary) << " ;\n"
        << "    rdfs:seeAlso <veltrane.ttl> .\n";
    return out.str();
}

std::string description() {
    // A fresh parameter set is enough, because just the static properties are read: id, name,
    // unit, range and default.
    VeltraneParams params;
    const auto [minor, micro] = minor_micro(identity::version);
    std::ostringstream out;
    out << "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
        << "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
        << "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
        << "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
        << "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
        << "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n"
        << "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
        << "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n\n"
        << iri(identity::lv2_uri) << "\n"
        << "    a lv2:Plugin , lv2:DistortionPlugin ;\n"
        << "    doap:name " << literal(identity::name) << " ;\n"
        << "    rdfs:comment " << literal(identity::description) << " ;\n"
        << "    lv2:project " << iri(identity::url) << " ;\n"
        << "    lv2:minorVersion " << minor << " ;\n"
        << "    lv2:microVersion " << micro << " ;\n"
        << "    lv2:optionalFeature lv2:hardRTCapable , urid:map ;\n"
        << "    lv2:extensionData state:interface ;\n"
        << "    ui:ui " << iri(identity::lv2_ui_uri) << " ;\n"
        << "    lv2:port";
    // The first port follows lv2:port directly; later ones need a comma, as Turtle lists several
    // objects of one predicate that way. The variable is shared by both loops, so the control
    // ports continue the list of the audio ports.
    const char* separator = " ";
    for (const AudioPort& port : audio_ports) {
        out << separator << "[\n"
            << "        a lv2:" << (port.input ? "InputPort" : "OutputPort") << " , lv2:AudioPort ;\n"
            << "        lv2:index " << port.index << " ;\n"
            << "        lv2:symbol " << literal(port.symbol) << " ;\n"
            << "        lv2:name " << literal(port.name) << "\n"
            << "    ]";
        separator = " , ";
    }
    // Control ports are numbered in the order of param_list(), so reordering that list renumbers
    // the ports. LV2 wants indices without gaps from 0, so the audio ports have to fill those
    // below first_control_port.
    std::uint32_t index = first_control_port;
    for (const ParamListEntry& entry : params.param_list()) {
        const FloatParameter& param = *entry.param;
        // Default, minimum and maximum share one scale, which keeps the default inside the range.
        // With a scale of 100, a range of 0 to 1 would be written as 0.0 to 100.0.
        const float scale = port_scale(param);
        out << separator << "[\n"
            << "        a lv2:InputPort , lv2:ControlPort ;\n"
            << "        lv2:index " << index++ << " ;\n"
            << "        lv2:symbol " << literal(entry.id) << " ;\n"
            << "        lv2:name " << literal(param.name()) << " ;\n"
            << "        lv2:default " << number(param.default_plain() * scale) << " ;\n"
            << "        lv2:minimum " << number(param.range().min * scale) << " ;\n"
            << "        lv2:maximum " << number(param.range().max * scale);
        // The maximum is written without a closing semicolon, so the unit brings its own and a
        // port without a unit ends cleanly at the bracket.
        if (const std::string_view unit = unit_iri(param.unit()); !unit.empty()) {
            out << " ;\n        units:unit " << unit;
        }
        out << "\n    ]";
    }
    out << " .\n\n"
        << iri(identity::url) << "\n"
        << "    a doap:Project ;\n"
        << "    doap:name " << literal(identity::name) << " ;\n"
        << "    doap:maintainer [\n"
        << "        foaf:name " << literal(identity::vendor) << " ;\n"
        << "        foaf:homepage " << iri(identity::url) << " ;\n"
        << "        foaf:mbox " << iri("mailto:" + std::string(identity::email)) << "\n"
        << "    ] .\n\n"
        << iri(identity::lv2_ui_uri) << "\n"
        << "    a ui:X11UI ;\n"
        << "    lv2:requiredFeature ui:parent , ui:idleInterface ;\n"
        << "    lv2:optionalFeature ui:touch , ui:resize , ui:noUserResize , "
        << "<http://lv2plug.in/ns/ext/instance-access> ;\n"
        << "    lv2:extensionData ui:idleInterface .\n";
    return out.str();
}

bool write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    // Closing before the check matters: buffered text may reach the disk only now, and a failure
    // then, such as a full disk, shows up in the stream state.
    file.close();
    if (!file) {
        std::cerr << "veltrane-lv2-turtle: cannot write " << path << '\n';
        return false;
    }
    return true;
}

} // namespace
} // namespace veltrane::lv2

// Exits with 2 for wrong usage and 1 when the directory or a file cannot be written. BINARY_NAME
// goes into the manifest as given, without a check that such a file exists.
int main(int argc, char** argv) {
    using namespace veltrane::lv2;
    if (argc != 3) {
        std::cerr << "usage: veltrane-lv2-turtle BUNDLE_DIR BINARY_NAME\n";
        return 2;
    }
    const std::filesystem::path bundle = argv[1];
    std::error_code error;
    // A directory that is already there is not an error, so a bundle can be regenerated in place.
    std::filesystem::create_directories(bundle, error);
    if (error) {
        std::cerr << "veltrane-lv2-turtle: cannot create " << bundle << ": " << error.message() << '\n';
        return 1;
    }
    // The manifest goes first, and if that fails veltrane.ttl is not attempted.
    return write_file(bundle / "manifest.ttl", manifest(argv[2])) && write_file(bundle / "veltrane.ttl", description())
               ? 0
               : 1;
}
