// veltrane-render end to end: the built tool runs on files written here, with this build's module.

#if defined(VELTRANE_RENDER_PATH) && defined(VELTRANE_CLAP_PATH) && defined(VELTRANE_VST3_BUNDLE)

#include "support/audio_file.h"
#include "support/command.h"

#include <gtest/gtest.h>
#include <sndfile.h>


#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace veltrane {
namespace {

namespace fs = std::filesystem;
using test::Audio;
using test::CommandRun;
using test::first_difference;
using test::read_audio;
using test::run_command;
using test::shell_quoted;
using test::sines;
using test::write_audio;

std::string file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string line_starting(const std::string& text, const std::string& start) {
    const std::size_t at = text.find("\n" + start);
    return at == std::string::npos ? "" : text.substr(at + 1, text.find('\n', at + 1) - at - 1);
}

float amplitude(double decibels) { return static_cast<float>(std::pow(10.0, decibels / 20.0)); }

using ToolRun = CommandRun;

class RenderTool : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "veltrane-render-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    // Runs the tool inside the test's directory, so relative paths and the demo land there.
    ToolRun run(const std::vector<std::string>& arguments) const {
        std::string command = "cd " + shell_quoted(dir.string()) + " && " + shell_quoted(VELTRANE_RENDER_PATH) +
                              " --plugin " + shell_quoted(VELTRANE_CLAP_PATH);
        for (const std::string& argument : arguments) {
            command += " " + shell_quoted(argument);
        }
        return run_command(command);
    }

    // Renders `input` through the CLAP module and through `plugin` with the same options: the
    // same settings, the same share of clipped samples and the same samples.
    void expect_renders_like_clap(const std::string& plugin, const std::string& description, const std::string& input,
                                  const std::vector<std::string>& options, std::size_t frames) const {
        const std::string label = plugin + " " + ::testing::PrintToString(options);
        std::vector<std::string> clap = {input, "-o", "clap.wav"};
        std::vector<std::string> other = {input, "-o", "other.wav", "--plugin", plugin};
        clap.insert(clap.end(), options.begin(), options.end());
        other.insert(other.end(), options.begin(), options.end());
        const ToolRun clap_run = run(clap);
        const ToolRun other_run = run(other);
        ASSERT_EQ(clap_run.exit_code, 0) << label << "\n" << clap_run.output;
        ASSERT_EQ(other_run.exit_code, 0) << label << "\n" << other_run.output;
        EXPECT_NE(other_run.output.find(description), std::string::npos) << other_run.output;
        EXPECT_EQ(line_starting(other_run.output, "settings"), line_starting(clap_run.output, "settings")) << label;
        EXPECT_EQ(line_starting(other_run.output, "clipped"), line_starting(clap_run.output, "clipped")) << label;

        const Audio clap_out = read_audio(dir / "clap.wav");
        ASSERT_EQ(clap_out.frames(), frames) << label;
        EXPECT_EQ(first_difference(clap_out, read_audio(dir / "other.wav")), std::nullopt) << label;
    }

    std::vector<std::string> listing() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir;
};

TEST_F(RenderTool, RendersStereoFileUnderTheCeilingKeepingChannelsApart) {
    const Audio input = sines(44100, 44100, {2.0f, 0.1f});
    write_audio(dir / "in.wav", input);

    const ToolRun result = run({"in.wav", "-o", "out.wav", "--clip", "-3"});
    ASSERT_EQ(result.exit_code, 0) << result.output;
    EXPECT_NE(result.output.find("ceiling      -3.00 dBFS (0.708)"), std::string::npos) << result.output;

    const Audio output = read_audio(dir / "out.wav");
    EXPECT_EQ(output.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    EXPECT_EQ(output.sample_rate, 44100);
    ASSERT_EQ(output.channels, 2);
    EXPECT_EQ(output.frames(), input.frames());
    // The loud left channel is held just under the ceiling; the quiet right one passes nearly as it was.
    EXPECT_LE(output.peak(0), amplitude(-3.0) + 1e-6f);
    EXPECT_GT(output.peak(0), 0.95f * amplitude(-3.0));
    EXPECT_NEAR(output.peak(1), 0.1f, 0.002f);
}

TEST_F(RenderTool, MonoStaysMonoAndHardClipsFromTheFirstSample) {
    const Audio input = sines(48000, 24000, {1.0f});
    write_audio(dir / "mono.wav", input);

    const ToolRun result = run({"mono.wav", "--clip", "-6", "--softness", "0"});
    ASSERT_EQ(result.exit_code, 0) << result.output;

    const Audio output = read_audio(dir / "mono-veltrane.wav");
    ASSERT_EQ(output.channels, 1);
    ASSERT_EQ(output.frames(), input.frames());
    const float ceiling = amplitude(-6.0);
    for (std::size_t i = 0; i < input.samples.size(); ++i) {
        ASSERT_NEAR(output.samples[i], std::clamp(input.samples[i], -ceiling, ceiling), 1e-6f) << "frame " << i;
    }
}

TEST_F(RenderTool, OptionsReachThePlugin) {
    write_audio(dir / "in.wav", sines(48000, 9600, {0.9f, 0.9f}));
    struct Case {
        std::vector<std::string> options;
        float expected_peak;
        float tolerance;
        std::string settings;
    };
    const Case cases[] = {
        {{"--clip", "-6"}, 0.4900f, 0.0112f, "clip amount -6.00 dB"},
        {{"--gain", "-12", "--softness", "0"}, 0.9f * amplitude(-12.0), 1e-5f, "gain -12.00 dB"},
        {{"--gain=3.5", "--clip=-1 dB", "--softness=0%"}, amplitude(-1.0), 1e-5f, "softness 0%"},
        {{"--clip", "-6", "--softness", "100"}, std::tanh(0.9f / amplitude(-6.0)) * amplitude(-6.0), 1e-4f,
         "softness 100%"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"in.wav", "-o", "out.wav"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const ToolRun result = run(arguments);
        ASSERT_EQ(result.exit_code, 0) << c.settings << "\n" << result.output;
        EXPECT_NE(result.output.find(c.settings), std::string::npos) << result.output;
        EXPECT_NEAR(read_audio(dir / "out.wav").peak(0), c.expected_peak, c.tolerance) << c.settings;
    }
}

TEST_F(RenderTool, SavedStateRendersLikeTheOptionsAndOptionsOverrideIt) {
    write_audio(dir / "in.wav", sines(48000, 4800, {1.0f, 1.0f}));
    ASSERT_EQ(run({"in.wav", "-o", "a.wav", "--clip", "-6", "--softness", "0", "--save-state", "s.clap"}).exit_code, 0);

    const std::string state = file_bytes(dir / "s.clap");
    ASSERT_GT(state.size(), 8u);
    EXPECT_EQ(static_cast<unsigned char>(state[0]), state.size() - 8);  // little-endian length of a short document
    EXPECT_NE(state.find(R"("clip_amount":{"f32":-6.0})"), std::string::npos) << state;

    ASSERT_EQ(run({"in.wav", "-o", "b.wav", "--state", "s.clap"}).exit_code, 0);
    EXPECT_EQ(read_audio(dir / "b.wav").samples, read_audio(dir / "a.wav").samples);

    ASSERT_EQ(run({"in.wav", "-o", "c.wav", "--state", "s.clap", "--clip", "0"}).exit_code, 0);
    EXPECT_NEAR(read_audio(dir / "c.wav").peak(0), 1.0f, 1e-5f);
}

// The host-side path differs (events and a plain value against normalized values set on the
// controller), the plug-in's processing must not.
TEST_F(RenderTool, Vst3BundleRendersBitIdenticalToTheClapModule) {
    write_audio(dir / "in.wav", sines(44100, 22050, {2.5f, 0.7f}));
    const std::vector<std::string> option_sets[] = {
        {"--gain", "4.5", "--clip", "-6 dB", "--softness", "35%"},
        {"--clip", "-12", "--softness", "100", "--block", "97"},
        {"--gain=-3", "--softness=0", "--block=4096"},
    };
    for (const std::vector<std::string>& options : option_sets) {
        expect_renders_like_clap(VELTRANE_VST3_BUNDLE, "veltrane 0.0.2 (VST3)", "in.wav", options, 22050);
    }
}

TEST_F(RenderTool, StateFilesWorkAcrossFormats) {
    write_audio(dir / "in.wav", sines(48000, 4800, {1.5f, 1.0f}));
    const std::vector<std::string> settings = {"--gain", "2", "--clip", "-9", "--softness", "20"};
    std::vector<std::string> clap = {"in.wav", "-o", "clap.wav", "--save-state", "s.clap"};
    std::vector<std::string> vst3 = {"in.wav", "-o", "vst3.wav", "--save-state", "s.vst3", "--plugin",
                                     VELTRANE_VST3_BUNDLE};
    clap.insert(clap.end(), settings.begin(), settings.end());
    vst3.insert(vst3.end(), settings.begin(), settings.end());
    ASSERT_EQ(run(clap).exit_code, 0);
    ASSERT_EQ(run(vst3).exit_code, 0);
    EXPECT_EQ(file_bytes(dir / "s.vst3"), file_bytes(dir / "s.clap"));

    const ToolRun clap_state_in_vst3 =
        run({"in.wav", "-o", "a.wav", "--plugin", VELTRANE_VST3_BUNDLE, "--state", "s.clap"});
    ASSERT_EQ(clap_state_in_vst3.exit_code, 0) << clap_state_in_vst3.output;
    EXPECT_EQ(first_difference(read_audio(dir / "a.wav"), read_audio(dir / "clap.wav")), std::nullopt);
    ASSERT_EQ(run({"in.wav", "-o", "b.wav", "--state", "s.vst3"}).exit_code, 0);
    EXPECT_EQ(first_difference(read_audio(dir / "b.wav"), read_audio(dir / "clap.wav")), std::nullopt);
}

#if defined(VELTRANE_LV2_BUNDLE)
// LV2 has no text interface: the tool parses the values itself and writes them to the control
// ports, which the plug-in reads at the start of each block. At 44.1 kHz the instance made on
// load (48 kHz) is made anew at activation, carrying over its state and the values set since.
TEST_F(RenderTool, Lv2BundleRendersBitIdenticalToTheClapModule) {
    write_audio(dir / "in.wav", sines(44100, 22050, {2.5f, 0.7f}));
    write_audio(dir / "in48.wav", sines(48000, 4800, {1.5f, 0.2f}));
    struct Case {
        const char* input;
        std::vector<std::string> options;
        std::size_t frames;
    };
    const Case cases[] = {
        {"in.wav", {"--gain", "4.5", "--clip", "-6 dB", "--softness", "35%"}, 22050},
        {"in.wav", {"--clip", "-12", "--softness", "100", "--block", "97"}, 22050},
        {"in.wav", {"--gain=-3", "--softness=0", "--block=4096"}, 22050},
        {"in48.wav", {"--gain", "+30", "--clip", "-inf", "--softness", " 12.5 % "}, 4800},
    };
    for (const Case& c : cases) {
        expect_renders_like_clap(VELTRANE_LV2_BUNDLE, "veltrane (LV2)", c.input, c.options, c.frames);
    }
}

TEST_F(RenderTool, Lv2StateFilesWorkAcrossFormats) {
    write_audio(dir / "in.wav", sines(44100, 4410, {1.5f, 1.0f}));
    const std::vector<std::string> settings = {"--gain", "2", "--clip", "-9", "--softness", "20"};
    std::vector<std::string> clap = {"in.wav", "-o", "clap.wav", "--save-state", "s.clap"};
    std::vector<std::string> lv2 = {"in.wav", "-o", "lv2.wav", "--save-state", "s.lv2",
                                    "--plugin", VELTRANE_LV2_BUNDLE};
    clap.insert(clap.end(), settings.begin(), settings.end());
    lv2.insert(lv2.end(), settings.begin(), settings.end());
    ASSERT_EQ(run(clap).exit_code, 0);
    const ToolRun saved = run(lv2);
    ASSERT_EQ(saved.exit_code, 0) << saved.output;
    EXPECT_EQ(file_bytes(dir / "s.lv2"), file_bytes(dir / "s.clap"));

    const ToolRun clap_state_in_lv2 =
        run({"in.wav", "-o", "a.wav", "--plugin", VELTRANE_LV2_BUNDLE, "--state", "s.clap"});
    ASSERT_EQ(clap_state_in_lv2.exit_code, 0) << clap_state_in_lv2.output;
    EXPECT_EQ(first_difference(read_audio(dir / "a.wav"), read_audio(dir / "clap.wav")), std::nullopt);
    ASSERT_EQ(run({"in.wav", "-o", "b.wav", "--state", "s.lv2"}).exit_code, 0);
    EXPECT_EQ(first_difference(read_audio(dir / "b.wav"), read_audio(dir / "clap.wav")), std::nullopt);

    // A state, then an option over it, through the new instance made at activation.
    ASSERT_EQ(run({"in.wav", "-o", "c.wav", "--state", "s.clap", "--clip", "0"}).exit_code, 0);
    ASSERT_EQ(run({"in.wav", "-o", "d.wav", "--plugin", VELTRANE_LV2_BUNDLE, "--state", "s.clap", "--clip", "0"})
                  .exit_code,
              0);
    EXPECT_EQ(first_difference(read_audio(dir / "c.wav"), read_audio(dir / "d.wav")), std::nullopt);

    for (const char* bad : {"abc", "%50", "nan", "3dB"}) {
        const ToolRun refused = run({"in.wav", "-o", "e.wav", "--plugin", VELTRANE_LV2_BUNDLE, "--softness", bad});
        EXPECT_NE(refused.exit_code, 0) << bad;
        EXPECT_NE(refused.output.find(std::string("does not accept '") + bad + "' as a value for Softness"),
                  std::string::npos)
            << refused.output;
    }
    const ToolRun junk = run({"in.wav", "-o", "e.wav", "--plugin", VELTRANE_LV2_BUNDLE, "--state", "lv2.wav"});
    EXPECT_NE(junk.exit_code, 0);
    EXPECT_NE(junk.output.find("not a saved plug-in state"), std::string::npos) << junk.output;
}
#endif

TEST_F(RenderTool, RendersTheDemoWithoutAnInput) {
    const ToolRun result = run({});
    ASSERT_EQ(result.exit_code, 0) << result.output;
    EXPECT_NE(result.output.find("input peak   11."), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("ceiling      0.00 dBFS (1.000)"), std::string::npos) << result.output;

    const Audio demo = read_audio(dir / "veltrane-demo.wav");
    EXPECT_EQ(demo.sample_rate, 48000);
    EXPECT_EQ(demo.channels, 2);
    EXPECT_EQ(demo.frames(), 4u * 48000u);
    EXPECT_LE(demo.peak(0), 1.0f);
    EXPECT_GT(demo.peak(0), 0.9f);
}

TEST_F(RenderTool, OutputFormatFollowsTheOutputName) {
    Audio flac = sines(48000, 4800, {0.5f, 0.5f});
    flac.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    write_audio(dir / "in.flac", flac);
    struct Case {
        std::vector<std::string> arguments;
        std::string written;
        int format;
    };
    const Case cases[] = {
        {{"in.flac"}, "in-veltrane.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        {{"in.flac", "-o", "out"}, "out", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        {{"in.flac", "-o", "out.wav"}, "out.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {{"in.flac", "--output", "out.AIFF"}, "out.AIFF", SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
    };
    for (const Case& c : cases) {
        const ToolRun result = run(c.arguments);
        ASSERT_EQ(result.exit_code, 0) << c.written << "\n" << result.output;
        const Audio output = read_audio(dir / c.written);
        EXPECT_EQ(output.format, c.format) << c.written;
        EXPECT_EQ(output.frames(), flac.frames()) << c.written;
    }
}

TEST_F(RenderTool, RefusesBadInputsWithAMessageAndWritesNothing) {
    write_audio(dir / "in.wav", sines(48000, 4800, {0.5f, 0.5f}));
    write_audio(dir / "three.wav", sines(48000, 480, {0.5f, 0.5f, 0.5f}));
    std::ofstream(dir / "junk.wav") << "not audio";
    std::ofstream(dir / "framed-junk.state") << std::string("\x05\0\0\0\0\0\0\0", 8) << "hello";
    fs::create_directories(dir / "empty.vst3" / "Contents" / VELTRANE_VST3_ARCHITECTURE);
    fs::create_directories(dir / "broken.vst3" / "Contents" / VELTRANE_VST3_ARCHITECTURE);
    std::ofstream(dir / "broken.vst3" / "Contents" / VELTRANE_VST3_ARCHITECTURE / "broken.so") << "not a library";
    const std::vector<std::string> files = listing();
    const std::string input_bytes = file_bytes(dir / "in.wav");

    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    const Case cases[] = {
        {{"missing.wav"}, "no such file: missing.wav"},
        {{"junk.wav", "-o", "out.wav"}, "cannot read junk.wav"},
        {{"three.wav", "-o", "out.wav"}, "three.wav has 3 channels"},
        {{"in.wav", "--gain", "abc"}, "does not accept 'abc' as a value for Gain"},
        {{"in.wav", "--softness", "%50"}, "does not accept '%50' as a value for Softness"},
        {{"in.wav", "--clip"}, "--clip needs a value"},
        {{"in.wav", "--block", "0"}, "--block wants a whole number"},
        {{"in.wav", "--block", "65537"}, "--block wants a whole number"},
        {{"in.wav", "--frobnicate"}, "unknown option '--frobnicate'"},
        {{"in.wav", "other.wav"}, "more than one input file"},
        {{"in.wav", "-o", "in.wav"}, "refusing to overwrite the input file"},
        {{"in.wav", "-o", "./sub/../in.wav"}, "refusing to overwrite the input file"},
        {{"in.wav", "-o", "out.mp3"}, "cannot write .mp3 files"},
        {{"in.wav", "-o", "out.wav", "--state", "junk.wav"}, "the plug-in rejected the state"},
        {{"in.wav", "-o", "out.wav", "--plugin", "missing.vst3"}, "plug-in not found: missing.vst3"},
        {{"in.wav", "-o", "out.wav", "--plugin", "empty.vst3/"}, "the bundle empty.vst3 has no Contents/"},
        {{"in.wav", "-o", "out.wav", "--plugin", "broken.vst3"}, "cannot load "},
        {{"in.wav", "-o", "out.wav", "--plugin", VELTRANE_VST3_BUNDLE, "--state", "junk.wav"},
         "not a saved plug-in state"},
        {{"in.wav", "-o", "out.wav", "--plugin", VELTRANE_VST3_BUNDLE, "--state", "framed-junk.state"},
         "the plug-in rejected the state"},
        {{"in.wav", "-o", "out.wav", "--plugin", VELTRANE_VST3_BUNDLE, "--softness", "%50"},
         "does not accept '%50' as a value for Softness"},
        {{"in.wav", "-o", "out.wav", "--plugin", "missing.clap"}, "plug-in not found: missing.clap"},
    };
    for (const Case& c : cases) {
        const ToolRun result = run(c.arguments);
        EXPECT_NE(result.exit_code, 0) << c.message;
        EXPECT_NE(result.output.find(c.message), std::string::npos) << "expected: " << c.message << "\ngot: " << result.output;
        EXPECT_EQ(listing(), files) << c.message;
    }
    EXPECT_EQ(file_bytes(dir / "in.wav"), input_bytes);
}

} // namespace
} // namespace veltrane

#endif
