// Ardour's own VST3 scanner on the built bundle: a real host's loader, factory reading and bus
// probing, run the way Ardour runs it, in a process of its own.

#if defined(VELTRANE_VST3_BUNDLE)

#include "support/command.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace veltrane {
namespace {

namespace fs = std::filesystem;
using test::run_command;
using test::shell_quoted;

// Debian's ardour package; the scanner finds Ardour's libraries only through the library path.
fs::path installed_scanner_dir() {
    for (const char* dir : {"/usr/lib/ardour8", "/usr/lib/ardour7"}) {
        std::error_code error;
        if (fs::is_regular_file(fs::path(dir) / "ardour-vst3-scanner", error)) {
            return dir;
        }
    }
    return {};
}

TEST(ArdourVst3Scanner, FindsThePluginWithItsClassInfoAndStereoBuses) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer-built bundle cannot load into the uninstrumented scanner";
#endif
    const fs::path ardour = installed_scanner_dir();
    if (ardour.empty()) {
        GTEST_SKIP() << "Ardour's VST3 scanner is not installed (apt-get install --no-install-recommends ardour)";
    }
    // The scanner writes its cache under HOME; keep it out of the real one.
    std::string home = (fs::temp_directory_path() / "veltrane-ardour-XXXXXX").string();
    ASSERT_NE(mkdtemp(home.data()), nullptr);

    const std::string command = "HOME=" + shell_quoted(home) + " XDG_CACHE_HOME=" + shell_quoted(home + "/.cache") +
                                " LD_LIBRARY_PATH=" + shell_quoted(ardour.string()) + " " +
                                shell_quoted((ardour / "ardour-vst3-scanner").string()) + " --verbose --force " +
                                shell_quoted(VELTRANE_VST3_BUNDLE);
    const auto [status, output] = run_command(command);
    std::error_code ignored;
    fs::remove_all(home, ignored);

    ASSERT_EQ(status, 0) << output;
    EXPECT_NE(output.find("Found Plugin: veltrane"), std::string::npos) << output;
    EXPECT_NE(output.find(R"(<VST3Info uid="76656C7472616E65706572706C756769" name="veltrane" vendor="Halvek" )"
                          R"(category="Fx|Distortion" version="0.0.2" sdk-version="VST 3.6.14" )"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find(R"(n_inputs="2" n_outputs="2" n_aux_inputs="0" n_aux_outputs="0")"), std::string::npos)
        << output;
}

} // namespace
} // namespace veltrane

#endif
