// veltrane-preview end to end: the built tool hosts this build's module in a
// window on the test display and writes a screenshot.

#if defined(VELTRANE_PREVIEW_PATH) && defined(VELTRANE_CLAP_PATH)

#include "support/x11_test_display.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace veltrane::test {
namespace {

namespace fs = std::filesystem;

// Runs the preview program through a shell with this build's CLAP module and judges it by exit
// code, printed text and the PNG it leaves behind. A ToolRun carries code and text together, so a
// failed check can print what the tool said. The PNG is read back whole and walked chunk by chunk
// with the small CRC and big-endian readers here, not an image library. The screenshot test asks
// for the test display first, because that call sets DISPLAY, which the tool then inherits.
struct ToolRun {
    int exit_code = -1;
    std::string output;
};

// In sanitizer builds the tool's exit would report what Mesa's driver keeps
// when it is unloaded; the plug-in's own leaks are checked in process by the
// window tests.
ToolRun run_preview(const std::string& arguments) {
    // The shell expands an ASAN_OPTIONS that is already set to its value and a colon, so
    // detect_leaks=0 is added to it and does not replace it. The arguments go in as they are, so
    // callers quote paths themselves.
    const std::string command = std::string("ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" '") +
                                VELTRANE_PREVIEW_PATH + "' --plugin '" + VELTRANE_CLAP_PATH + "' " + arguments +
                                " 2>&1";
    ToolRun result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    std::array<char, 4096> buffer{};
    while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) {
        result.output.append(buffer.data(), n);
    }
    const int status = ::pclose(pipe);
    // A shell ended by a signal has no exit code and gives -1, the same as a pipe that could not
    // be opened.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::uint32_t crc32(const std::uint8_t* bytes, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= bytes[i];
        for (int k = 0; k < 8; ++k) {
            crc = (crc & 1) != 0 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
        }
    }
    return ~crc;
}

std::uint32_t big_endian(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

TEST(PreviewTool, ScreenshotOfTheEmbeddedEditorIsAWellFormedPng) {
    if (test_display().empty()) {
        GTEST_SKIP() << "no X server: neither DISPLAY nor Xvfb";
    }
    const fs::path png = fs::temp_directory_path() / ("veltrane-preview-" + std::to_string(::getpid()) + ".png");
    const ToolRun shot = run_preview("--screenshot '" + png.string() + "' --after 0.5");
    ASSERT_EQ(shot.exit_code, 0) << shot.output;

    std::ifstream in(png, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    fs::remove(png);
    const std::array<std::uint8_t, 8> signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Must come before std::equal, which takes no end for its second range and would read past a
    // shorter file.
    ASSERT_GT(bytes.size(), signature.size());
    ASSERT_TRUE(std::equal(signature.begin(), signature.end(), bytes.begin()));

    std::vector<std::string> chunks;
    std::size_t at = signature.size();
    // A chunk is length, type, data and CRC; the three fixed fields take 12 bytes, so an empty
    // IEND is exactly 12 long.
    while (at + 12 <= bytes.size()) {
        const std::uint32_t length = big_endian(&bytes[at]);
        ASSERT_LE(at + 12 + length, bytes.size());
        const std::string type(bytes.begin() + static_cast<std::ptrdiff_t>(at + 4),
                               bytes.begin() + static_cast<std::ptrdiff_t>(at + 8));
        // The CRC covers type and data but not the length field, hence length + 4 bytes from at +
        // 4.
        EXPECT_EQ(crc32(&bytes[at + 4], length + 4), big_endian(&bytes[at + 8 + length])) << type;
        if (type == "IHDR") {
            EXPECT_EQ(big_endian(&bytes[at + 8]), 260u) << "the host window fits the editor";
            EXPECT_EQ(big_endian(&bytes[at + 12]), 360u);
            EXPECT_EQ(bytes[at + 16], 8);
            EXPECT_EQ(bytes[at + 17], 2) << "RGB";
        }
        chunks.push_back(type);
        at += 12 + length;
    }
    EXPECT_EQ(chunks, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    // The bound is 140400 bytes, half of the 280800 that the raw RGB pixels take.
    EXPECT_LT(bytes.size(), 260u * 360u * 3u / 2u) << "the flat window compresses";
}

TEST(PreviewTool, UsageAndBadArguments) {
    const ToolRun help = run_preview("--help");
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.output.find("Usage: veltrane-preview"), std::string::npos);
    for (const char* bad : {"--after", "--after -1 --screenshot x.png", "--volume 11"}) {
        const ToolRun run = run_preview(bad);
        EXPECT_EQ(run.exit_code, 1) << bad;
        EXPECT_NE(run.output.find("veltrane-preview: "), std::string::npos) << run.output;
    }
}

} // namespace
} // namespace veltrane::test

#endif
