// Audacity driven through its scripting module, as a person scripts it: a stereo file imported,
// the plug-in applied with one of the user presets a person saved, the result exported, the
// track removed; at a few settings in turn. Each export equals veltrane-render's through the
// CLAP module sample for sample, and changing the setting in between changes the export.

#if defined(VELTRANE_LV2_BUNDLE) && defined(VELTRANE_RENDER_PATH) && defined(VELTRANE_CLAP_PATH)

#include "host/gui/host_gui.h"
#include "support/audio_file.h"
#include "support/command.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace veltrane::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char* const uri = "https://veltrane.org/plugins/veltrane";
const char* const script_module = "/usr/lib/audacity/modules/mod-script-pipe.so";

// Settings as Audacity's presets hold them (the LV2 ports' units: dB, dB, percent), which are
// also veltrane-render's options.
struct Setting {
    const char* preset;
    const char* gain;
    const char* clip;
    const char* softness;
};

const Setting settings[] = {
    {"Drive", "4.5", "-6", "35"},
    {"Hard", "9", "-3", "0"},
    {"Gentle", "-6", "0", "100"},
};

std::string base64(const std::string& text) {
    static const char* const digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, text.size() - i);
        std::uint32_t chunk = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            chunk = chunk << 8 | (k < n ? static_cast<unsigned char>(text[i + k]) : 0u);
        }
        for (std::size_t k = 0; k < 4; ++k) {
            out += k <= n ? digits[(chunk >> (18 - 6 * k)) & 63] : '=';
        }
    }
    return out;
}

// The value of `key` in the registry section that names the plug-in's URI as its path.
std::optional<std::string> registry_value(const std::string& registry, const std::string& key) {
    const std::size_t path = registry.find("\nPath=" + std::string(uri) + "\n");
    if (path == std::string::npos) {
        return std::nullopt;
    }
    const std::size_t section_end = registry.find("\n[", path + 1);
    const std::string section = registry.substr(path, section_end == std::string::npos ? std::string::npos
                                                                                       : section_end - path);
    std::smatch match;
    return std::regex_search(section, match, std::regex("\n" + key + "=([^\n]*)")) ? std::optional(match[1].str())
                                                                                   : std::nullopt;
}

// The modification time of a file as Audacity records a module's: ISO, local time.
std::string local_iso_time(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return "";
    }
    std::tm local{};
    ::localtime_r(&info.st_mtime, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

// Audacity's scripting fifos for this user. Its module opens the command fifo for reading and then
// the answer fifo for writing, each waiting for the other end; the command end is opened for
// reading and writing here so neither side waits on the other, and every read has a time limit.
class ScriptPipe {
public:
    ScriptPipe() {
        const std::string base = "/tmp/audacity_script_pipe.";
        to_path_ = base + "to." + std::to_string(::getuid());
        from_path_ = base + "from." + std::to_string(::getuid());
    }
    ~ScriptPipe() { close_ends(); }
    ScriptPipe(const ScriptPipe&) = delete;
    ScriptPipe& operator=(const ScriptPipe&) = delete;

    // A previous Audacity leaves its fifos behind; the next one makes its own.
    void remove_stale() const {
        std::error_code ignored;
        fs::remove(to_path_, ignored);
        fs::remove(from_path_, ignored);
    }

    bool open(std::chrono::milliseconds limit) {
        const bool there = wait_for([&] { return fs::exists(to_path_) && fs::exists(from_path_); }, limit);
        if (!there) {
            return false;
        }
        to_ = ::open(to_path_.c_str(), O_RDWR | O_CLOEXEC);
        from_ = ::open(from_path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        return to_ >= 0 && from_ >= 0;
    }

    // Audacity's answer to one command, up to and with its last line; nothing when it does not
    // finish within the limit.
    std::optional<std::string> run(const std::string& command, std::chrono::milliseconds limit) {
        const std::string line = command + "\n";
        if (::write(to_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
            return std::nullopt;
        }
        std::string answer;
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!(answer.find("BatchCommand finished: ") != std::string::npos && answer.ends_with("\n\n"))) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left <= 0ms) {
                return std::nullopt;
            }
            pollfd wait{from_, POLLIN, 0};
            if (::poll(&wait, 1, static_cast<int>(left.count())) <= 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t got = ::read(from_, buffer, sizeof buffer);
            if (got > 0) {
                answer.append(buffer, static_cast<std::size_t>(got));
            } else {
                std::this_thread::sleep_for(10ms); // the writer not there yet, or gone
            }
        }
        return answer;
    }

    void close_ends() {
        for (int* fd : {&to_, &from_}) {
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
        }
    }

private:
    std::string to_path_;
    std::string from_path_;
    int to_ = -1;
    int from_ = -1;
};

TEST(AudacityLv2, ExportsThroughUserPresetsEqualTheClapRenderSampleForSample) {
    if (const std::string why = cannot_drive_hosts({"/usr/bin/audacity", script_module, "/usr/bin/Xvfb"});
        !why.empty()) {
        GTEST_SKIP() << why;
    }
    const ScratchDir dir("veltrane-audacity");
    const fs::path config = dir.path() / "config" / "audacity";
    fs::create_directories(config);
    // Audacity must not start where a folder named lv2 lies: it would look for bundles there too.
    fs::create_directories(dir.path() / "home");
    fs::create_directories(dir.path() / "tmp");
    fs::create_directories(dir.path() / "lv2");
    fs::create_directory_symlink(VELTRANE_LV2_BUNDLE, dir.path() / "lv2" / "veltrane.lv2");

    // Mostly clipped at the drive of the first setting, channels apart.
    Audio input = sines(48000, 9600, {0.7f, 0.8f});
    for (std::size_t i = 0; i < input.samples.size(); ++i) {
        input.samples[i] += i % 2 == 0 ? 0.25f : -0.125f;
    }
    write_audio(dir.path() / "in.wav", input);

    // A display of its own: its dialogs and windows stay out of other tests' way.
    BackgroundCommand xvfb("exec Xvfb -displayfd 1 -nolisten tcp -screen 0 1280x1024x24", dir.path() / "xvfb.log");
    std::smatch number;
    std::string display_output;
    ASSERT_TRUE(wait_for(
        [&] {
            display_output = xvfb.output();
            return std::regex_search(display_output, number, std::regex("(?:^|\n)([0-9]+)\n"));
        },
        10s))
        << "no Xvfb display\n" << display_output;
    const std::string display = ":" + number[1].str();

    const std::string common = "[GUI]\nShowSplashScreen=0\n[Version]\nMajor=3\nMinor=2\nMicro=4\n[Directories]\nTempDir=" +
                               (dir.path() / "tmp").string() + "\n";
    const auto start_audacity = [&](const char* log) {
        return std::make_unique<BackgroundCommand>(
            "cd " + shell_quoted((dir.path() / "home").string()) + " && exec env -u VELTRANE_LOG -u VELTRANE_LOG_FILE HOME=" +
                shell_quoted((dir.path() / "home").string()) +
                " XDG_CONFIG_HOME=" + shell_quoted((dir.path() / "config").string()) +
                " LV2_PATH=" + shell_quoted((dir.path() / "lv2").string()) + " DISPLAY=" + display +
                " /usr/bin/audacity",
            dir.path() / log);
    };

    // A fresh configuration scans every plug-in first, in a child that leaves the scripting fifos
    // dead: one start with the module off, which only scans.
    std::ofstream(config / "audacity.cfg") << common;
    std::string registry;
    {
        const auto scanning = start_audacity("scan.log");
        ASSERT_TRUE(wait_for(
            [&] {
                registry = read_file(config / "pluginregistry.cfg");
                return registry_value(registry, "Vendor").has_value() || !scanning->running();
            },
            60s) && scanning->running())
            << "Audacity did not find the plug-in\n" << scanning->output();
        std::this_thread::sleep_for(500ms); // the rest of the registry
    }
    const std::optional<std::string> vendor = registry_value(registry, "Vendor");
    const std::optional<std::string> name = registry_value(registry, "Name");
    ASSERT_TRUE(vendor && name) << registry;

    // The presets as Audacity keeps a person's: under the effect's settings group.
    std::ofstream presets(config / "pluginsettings.cfg", std::ios::app);
    std::string group = base64("Effect_LV2_" + *vendor + "_" + *name);
    group = std::regex_replace(group, std::regex("="), "\\=");
    for (const Setting& s : settings) {
        presets << "[pluginsettings/base64\\:" << group << "/private/UserPresets/" << s.preset << "]\n"
                << "Parameters=Clip_Amount=\"" << s.clip << "\" Gain=\"" << s.gain << "\" Softness=\"" << s.softness
                << "\"\n";
    }
    presets.close();
    // The scan's leftovers (an unsaved project) would bring up crash recovery.
    fs::remove_all(dir.path() / "tmp");
    fs::create_directories(dir.path() / "tmp");
    std::ofstream(config / "audacity.cfg")
        << common << "[Module]\nmod-script-pipe=1\n[ModulePath]\nmod-script-pipe=" << script_module
        << "\n[ModuleDateTime]\nmod-script-pipe=" << local_iso_time(script_module)
        << "\n[SamplingRate]\nDefaultProjectSampleFormatChoice=Format32BitFloat\nDefaultProjectSampleRate=48000\n"
           "[FileFormats/ExportFormat_SF1_Type]\nWAV_10000=6\n";

    ScriptPipe pipe;
    pipe.remove_stale();
    const auto audacity = start_audacity("audacity.log");
    // The module answers from early in Audacity's start, and an answer begun then may never end:
    // connected again until a command is answered whole.
    bool ready = false;
    for (int attempt = 0; attempt < 6 && !ready && audacity->running(); ++attempt) {
        ready = pipe.open(30s) && pipe.run("SelectNone:", 5s).has_value();
        if (!ready) {
            pipe.close_ends();
        }
    }
    ASSERT_TRUE(ready) << "Audacity's scripting does not answer\n" << audacity->output();
    const auto run = [&](const std::string& command) {
        const std::optional<std::string> answer = pipe.run(command, 30s);
        EXPECT_TRUE(answer && answer->find("BatchCommand finished: OK") != std::string::npos)
            << command << ": " << answer.value_or("no answer") << "\n" << audacity->output();
        return answer.has_value();
    };

    std::vector<Audio> exports;
    for (const Setting& s : settings) {
        const fs::path exported = dir.path() / (std::string(s.preset) + ".wav");
        const bool answered = run("Import2: Filename=\"" + (dir.path() / "in.wav").string() + "\"") &&
                              run("SelectAll:") && run(std::string("Veltrane: Use_Preset=\"User Preset:") + s.preset + "\"") &&
                              run("Export2: Filename=\"" + exported.string() + "\" NumChannels=2") &&
                              run("SelectAll:") && run("RemoveTracks:");
        ASSERT_TRUE(answered) << "Audacity stopped answering at " << s.preset;

        const fs::path rendered = dir.path() / (std::string(s.preset) + "-clap.wav");
        const CommandRun clap = run_command(shell_quoted(VELTRANE_RENDER_PATH) + " --plugin " +
                                            shell_quoted(VELTRANE_CLAP_PATH) + " " +
                                            shell_quoted((dir.path() / "in.wav").string()) + " -o " +
                                            shell_quoted(rendered.string()) + " --gain " + s.gain + " --clip " +
                                            s.clip + " --softness " + s.softness);
        ASSERT_EQ(clap.exit_code, 0) << clap.output;
        exports.push_back(read_audio(exported));
        EXPECT_EQ(exports.back().frames(), input.frames()) << s.preset;
        EXPECT_EQ(first_difference(exports.back(), read_audio(rendered)), std::nullopt) << s.preset;
    }
    for (std::size_t i = 1; i < exports.size(); ++i) {
        EXPECT_NE(first_difference(exports[i - 1], exports[i]), std::nullopt)
            << settings[i].preset << " exported what " << settings[i - 1].preset << " did";
    }
    pipe.close_ends();
    audacity->stop();
    pipe.remove_stale();
}

} // namespace
} // namespace veltrane::test

#endif
