// The bundle as LV2 tools see it: its Turtle against the LV2 schemas, lv2info's
// reading of the plug-in and its ports, and the module's exported symbols.

#if defined(VELTRANE_LV2_BUNDLE)

#include "host/lv2/lv2_test_host.h"
#include "support/command.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>

namespace veltrane::test {
namespace {

namespace fs = std::filesystem;

// The shell's own lookup answers by exit code, 0 only when the name resolves. The name goes into
// the command line unquoted, so pass plain words, as the callers here do.
bool have_tool(const char* name) { return run_command(std::string("command -v ") + name).exit_code == 0; }

TEST(Lv2Bundle, TurtleValidatesAgainstTheLv2Schemas) {
    if (!have_tool("sord_validate")) {
        GTEST_SKIP() << "sord_validate is not installed (apt-get install sordi)";
    }
    // Schemas and bundle go to the validator in a single run, because the bundle's terms can only
    // be checked against definitions loaded beside them.
    std::string command = "sord_validate";
    for (const char* bundle : lv2_spec_bundles) {
        for (const auto& file : fs::directory_iterator(lv2_spec_root / bundle)) {
            // Only Turtle files are handed over; anything else in a specification folder is passed
            // by.
            if (file.path().extension() == ".ttl") {
                command += " " + shell_quoted(file.path().string());
            }
        }
    }
    for (const char* file : {"manifest.ttl", "veltrane.ttl"}) {
        command += " " + shell_quoted(std::string(VELTRANE_LV2_BUNDLE "/") + file);
    }
    const auto [status, output] = run_command(command);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("Found 0 errors"), std::string::npos) << output;
    // A find that ends in npos means the text is absent, so a single warning fails the test even
    // when the exit status is 0 and no errors are counted.
    EXPECT_EQ(output.find("warning:"), std::string::npos) << output;
}

TEST(Lv2Bundle, Lv2infoListsThePluginWithItsPorts) {
    if (!have_tool("lv2info")) {
        GTEST_SKIP() << "lv2info is not installed (apt-get install lilv-utils)";
    }
    const Lv2SearchPath path;
    const auto [status, output] = run_command(path.environment() + " lv2info https://veltrane.org/plugins/veltrane");
    ASSERT_EQ(status, 0) << output;

    // The padding after each label is part of the match, so these strings follow lv2info's column
    // layout as well as the plug-in's data.
    for (const char* expected : {"Name:              veltrane", "Class:             Distortion",
                                 "Author:            Halvek", "Has latency:       no",
                                 "Bundle:", "Binary:", "veltrane.lv2/veltrane.so",
                                 "https://veltrane.org/plugins/veltrane#ui",
                                 "http://lv2plug.in/ns/lv2core#hardRTCapable",
                                 "http://lv2plug.in/ns/ext/urid#map",
                                 "http://lv2plug.in/ns/ext/state#interface"}) {
        EXPECT_NE(output.find(expected), std::string::npos) << expected << "\n" << output;
    }
    // ecasound offers no urid:map; the plug-in runs without it.
    const std::size_t optional = output.find("Optional Features:");
    // This is the first mention in the whole output. lv2info prints required features ahead of the
    // optional ones, so a required urid:map would be found before the heading and fail the
    // comparison below.
    const std::size_t map = output.find("http://lv2plug.in/ns/ext/urid#map");
    EXPECT_LT(optional, map) << output;
    EXPECT_LT(map, output.find("Extension Data:")) << "urid:map is optional\n" << output;

    struct Port {
        int index;
        const char* symbol;
        const char* name;
        const char* type;
        // Ranges span three lines of lv2info's output, hence the newlines and tabs inside the
        // strings.
        const char* range; // "" for audio
    };
    const Port ports[] = {
        {0, "in_l", "Input L", "Input", ""},
        {1, "in_r", "Input R", "Input", ""},
        {2, "out_l", "Output L", "Output", ""},
        {3, "out_r", "Output R", "Output", ""},
        {4, "gain", "Gain", "Input", "Minimum:     -24.000000\n\t\tMaximum:     24.000000\n\t\tDefault:     0.000000"},
        {5, "clip_amount", "Clip Amount", "Input",
         "Minimum:     -24.000000\n\t\tMaximum:     0.000000\n\t\tDefault:     0.000000"},
        {6, "softness", "Softness", "Input",
         "Minimum:     0.000000\n\t\tMaximum:     100.000000\n\t\tDefault:     50.000000"},
    };
    for (const Port& p : ports) {
        SCOPED_TRACE(p.symbol);
        const std::string heading = "Port " + std::to_string(p.index) + ":";
        const std::size_t at = output.find(heading);
        ASSERT_NE(at, std::string::npos) << output;
        // The block ends where the next port's heading starts, so a match in another port's text
        // cannot count for this one. Port 4 is cut at "Port 5:"; port 6 has no successor, the
        // search gives npos, and its block runs to the end of the output.
        const std::size_t end = output.find("Port " + std::to_string(p.index + 1) + ":", at);
        const std::string block = output.substr(at, end == std::string::npos ? std::string::npos : end - at);
        EXPECT_NE(block.find(std::string("#") + p.type + "Port"), std::string::npos) << block;
        // Indexes 0 to 3 carry audio and 4 to 6 are controls; renumbering the ports means moving
        // this limit too.
        EXPECT_NE(block.find(p.index < 4 ? "#AudioPort" : "#ControlPort"), std::string::npos) << block;
        EXPECT_NE(block.find(std::string("Symbol:      ") + p.symbol), std::string::npos) << block;
        EXPECT_NE(block.find(std::string("Name:        ") + p.name), std::string::npos) << block;
        // An empty range is found at position 0, so audio ports pass this line.
        EXPECT_NE(block.find(p.range), std::string::npos) << block;
    }
    EXPECT_EQ(output.find("Port 7:"), std::string::npos) << "seven ports and no more";
}

TEST(Lv2Bundle, ControlPortsCarryTheParametersUnits) {
    const Lv2World& w = lv2_world();
    // Nodes made here and the value lists below belong to the test and are freed by it; the world,
    // plug-in and ports are only borrowed.
    LilvNode* unit = lilv_new_uri(w.world, "http://lv2plug.in/ns/extensions/units#unit");
    const std::pair<std::uint32_t, const char*> units[] = {
        {4, "http://lv2plug.in/ns/extensions/units#db"},
        {5, "http://lv2plug.in/ns/extensions/units#db"},
        {6, "http://lv2plug.in/ns/extensions/units#pc"},
    };
    for (const auto& [index, expected] : units) {
        const LilvPort* port = lilv_plugin_get_port_by_index(w.plugin, index);
        ASSERT_NE(port, nullptr);
        LilvNodes* values = lilv_port_get_value(w.plugin, port, unit);
        // A port with no unit counts as size 0 and stops the test before the first value is read.
        ASSERT_EQ(lilv_nodes_size(values), 1u) << index;
        EXPECT_STREQ(lilv_node_as_uri(lilv_nodes_get_first(values)), expected) << index;
        // The URI text compared above lives inside this list, so the list is freed only after the
        // comparison.
        lilv_nodes_free(values);
    }
    lilv_node_free(unit);
    EXPECT_EQ(lilv_plugin_get_num_ports(w.plugin), 7u);
}

TEST(Lv2Bundle, TheModuleExportsItsEntryPointsOnly) {
    if (!have_tool("nm")) {
        GTEST_SKIP() << "nm is not installed";
    }
    const auto [status, output] =
        run_command("nm -D --defined-only " + shell_quoted(VELTRANE_LV2_BUNDLE "/veltrane.so"));
    ASSERT_EQ(status, 0) << output;
    std::set<std::string> exported;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t space = line.rfind(' ');
        // nm ends each line with the name, as in "0000000000001139 T clap_entry", which yields
        // "clap_entry". On a line without a space, npos + 1 wraps to 0 and the whole line is kept.
        exported.insert(line.substr(space + 1));
    }
    // The sanitizers' runtime adds its own interceptors to an instrumented build.
    std::erase_if(exported, [](const std::string& s) {
        return s.starts_with("__asan") || s.starts_with("__ubsan") || s.starts_with("__tsan") ||
               s.starts_with("__sanitizer");
    });
    // Equality of sets catches a lost entry point as well as an extra symbol, whatever order nm
    // lists them in. The one module carries the VST3, CLAP and LV2 entry points together, so a new
    // format's entry must be added here.
    EXPECT_EQ(exported, (std::set<std::string>{"GetPluginFactory", "ModuleEntry", "ModuleExit", "clap_entry",
                                               "lv2_descriptor", "lv2ui_descriptor"}))
        << output;
}

} // namespace
} // namespace veltrane::test

#endif
