// Qtractor's own GUI under Xvfb on a JACK dummy server, used as a person uses it: a session with a
// track playing a looped sine through the plug-in (CLAP or LV2), the editor opened by a
// double-click on the plug-in in the track's list, the Gain knob dragged 60 points up with the
// transport stopped, 60 points down while it plays and 60 up again once it has stopped, the session
// saved with Ctrl+S after each and the value Qtractor saved read from the session file; then the
// editor closed and opened again, and the session closed and reopened.

#if defined(VELTRANE_CLAP_PATH) && defined(VELTRANE_LV2_BUNDLE) && defined(VELTRANE_ALSA_SEQ_STANDIN)

#include "host/gui/host_gui.h"
#include "support/command.h"
#include "support/editor_layout.h"
#include "support/x11_test_display.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <numbers>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace veltrane::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct QtractorFormat {
    const char* name;
    const char* type;     // the session's plug-in type
    std::string filename; // LV2: the URI; CLAP: the module's path (found at run time)
    // Gain as Qtractor saves it, at the default and 60 points up: CLAP normalized, LV2 in dB.
    double default_gain;
    double dragged_gain;
    // Its range as saved.
    double min_gain;
    double max_gain;
    int desktop_dpi; // the desktop's Xft.dpi: 192 is a desktop at twice the usual scale
};

void PrintTo(const QtractorFormat& format, std::ostream* out) { *out << format.name; }

const QtractorFormat formats[] = {
    {"Clap", "CLAP", "", 0.5, 0.8, 0.0, 1.0, 96},
    {"Lv2", "LV2", "https://veltrane.org/plugins/veltrane", 0.0, 14.4, -24.0, 24.0, 96},
    // Not LV2 at 192: Qtractor gives its LV2 UIs no ui:scaleFactor, then takes the pixel size that
    // ui:resize reports as Qt's own units, at twice the desktop's pixels, and makes the editor's
    // window twice too large.
    {"ClapAt192Dpi", "CLAP", "", 0.5, 0.8, 0.0, 1.0, 192},
};

// Two seconds of a quiet 50 Hz sine, 16-bit stereo at 48 kHz: quiet enough that its trace, even
// 14.4 dB up, stays clear of the scope's background where the layout is probed.
void write_sine(const fs::path& path) {
    constexpr std::uint32_t rate = 48000;
    constexpr std::uint32_t frames = 2 * rate;
    std::ofstream out(path, std::ios::binary);
    const auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out << "RIFF";
    u32(36 + frames * 4);
    out << "WAVEfmt ";
    u32(16);
    u16(1); // PCM
    u16(2);
    u32(rate);
    u32(rate * 4);
    u16(4);
    u16(16);
    out << "data";
    u32(frames * 4);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const auto sample = static_cast<std::int16_t>(
            std::lround(0.05 * 32767.0 * std::sin(2.0 * std::numbers::pi * 50.0 * i / rate)));
        u16(static_cast<std::uint16_t>(sample));
        u16(static_cast<std::uint16_t>(sample));
    }
}

// One audio track on the Master bus with the sine as a clip, looped, and the plug-in in its list.
std::string session_text(const fs::path& dir, const QtractorFormat& format) {
    return R"xml(<!DOCTYPE qtractorSession>
<session version="Qtractor 0.9.31" name="s">
 <properties>
  <directory>)xml" + dir.string() + R"xml(</directory>
  <sample-rate>48000</sample-rate>
  <tempo>120</tempo>
  <ticks-per-beat>960</ticks-per-beat>
  <beats-per-bar>4</beats-per-bar>
  <beat-divisor>2</beat-divisor>
 </properties>
 <state>
  <loop-start>0</loop-start>
  <loop-end>96000</loop-end>
 </state>
 <files>
  <audio-list>
   <file name="sine.wav">sine.wav</file>
  </audio-list>
  <midi-list/>
 </files>
 <tracks>
  <track type="audio" name="t">
   <properties>
    <input-bus>Master</input-bus>
    <output-bus>Master</output-bus>
   </properties>
   <state>
    <mute>0</mute>
    <solo>0</solo>
    <record>0</record>
    <monitor>0</monitor>
    <gain>1</gain>
    <panning>0</panning>
   </state>
   <clips>
    <clip name="sine">
     <properties>
      <name>sine</name>
      <start>0</start>
      <offset>0</offset>
      <length>96000</length>
      <gain>1</gain>
      <panning>0</panning>
     </properties>
     <audio-clip>
      <filename>sine.wav</filename>
     </audio-clip>
    </clip>
   </clips>
   <plugins>
    <plugin type=")xml" + format.type + R"xml(">
     <filename>)xml" + format.filename + R"xml(</filename>
     <index>0</index>
     <label>veltrane</label>
     <activated>1</activated>
    </plugin>
   </plugins>
  </track>
 </tracks>
</session>
)xml";
}

// The value Qtractor saved for the plug-in's Gain, NaN when there is none. Qt writes attributes
// in no fixed order.
double saved_gain(const std::string& session) {
    const std::regex gain(R"(<param [^>]*name="Gain"[^>]*>([^<]*)</param>)");
    std::smatch match;
    return std::regex_search(session, match, gain) ? std::stod(match[1]) : std::nan("");
}

// Qtractor marks an active plug-in in the track's list with a round green light, its name to the
// right; the light is the first solid 3 x 3 of bright green (the bus icon above it is only lines).
// Qt lays the list out wider with the desktop's `scale` (its fonts follow Xft.dpi).
std::optional<Point> plugin_in_track_list(const WindowImage& screen, int scale) {
    const auto bright_green = [&](int x, int y) {
        const Rgb p = screen.at(x, y);
        return p.g > 200 && p.r < 80 && p.b < 80;
    };
    for (int y = 1; y + 1 < screen.height(); ++y) {
        for (int x = 1; x < std::min(screen.width(), 300 * scale) - 1; ++x) {
            bool solid = true;
            for (int dy = -1; dy <= 1 && solid; ++dy) {
                for (int dx = -1; dx <= 1 && solid; ++dx) {
                    solid = bright_green(x + dx, y + dy);
                }
            }
            if (solid) {
                return Point{x + 20, y};
            }
        }
    }
    return std::nullopt;
}

class QtractorGui : public testing::TestWithParam<QtractorFormat> {};

TEST_P(QtractorGui, EditorOpensFromTheTrackFollowsTheDragStoppedAndPlayingAndReopens) {
    if (const std::string why = cannot_drive_hosts({"/usr/bin/qtractor", "/usr/bin/jackd"}); !why.empty()) {
        GTEST_SKIP() << why;
    }
    QtractorFormat format = GetParam();
    const ScratchDir dir("veltrane-qtractor-gui");
    fs::create_directories(dir.path() / "clap");
    fs::create_symlink(VELTRANE_CLAP_PATH, dir.path() / "clap" / "veltrane.clap");
    if (format.filename.empty()) {
        format.filename = (dir.path() / "clap" / "veltrane.clap").string();
    }
    fs::create_directories(dir.path() / "lv2");
    fs::create_directory_symlink(VELTRANE_LV2_BUNDLE, dir.path() / "lv2" / "veltrane.lv2");
    fs::create_directories(dir.path() / "config" / "rncbc.org");
    std::ofstream(dir.path() / "config" / "rncbc.org" / "Qtractor.conf")
        << "[Plugins]\nClapPaths=" << (dir.path() / "clap").string() << "\nLv2Paths=" << (dir.path() / "lv2").string()
        << "\n";
    fs::create_directories(dir.path() / "s");
    write_sine(dir.path() / "s" / "sine.wav");
    const fs::path session_file = dir.path() / "s" / "s.qtr";
    std::ofstream(session_file) << session_text(dir.path() / "s", format);

    // A JACK server of the test's own, named after it.
    const std::string server = "veltrane-" + std::to_string(::getpid());
    const std::string jack_environment =
        "JACK_DEFAULT_SERVER=" + shell_quoted(server) + " JACK_NO_START_SERVER=1 ";
    BackgroundCommand jack("exec jackd -n " + shell_quoted(server) + " -d dummy -r 48000 -p 256",
                           dir.path() / "jack.log");
    ASSERT_TRUE(wait_for([&] { return run_command(jack_environment + "jack_lsp").exit_code == 0; }, 10s))
        << "no JACK server\n" << jack.output();

    // Where /dev/snd is missing, an empty ALSA sequencer of our own stands in.
    const std::string preload =
        fs::exists("/dev/snd/seq") ? "" : "LD_PRELOAD=" + shell_quoted(VELTRANE_ALSA_SEQ_STANDIN) + " ";
    X11Connection x;
    const DesktopDpi desktop(x, format.desktop_dpi);
    const int scale = format.desktop_dpi / 96;
    const auto start_qtractor = [&] {
        return std::make_unique<BackgroundCommand>(
            jack_environment + preload + "HOME=" + shell_quoted(dir.path().string()) +
                " XDG_CONFIG_HOME=" + shell_quoted((dir.path() / "config").string()) +
                " LV2_PATH=" + shell_quoted((dir.path() / "lv2").string()) + " DISPLAY=" + shell_quoted(test_display()) +
                " exec qtractor " + shell_quoted(session_file.string()),
            dir.path() / "qtractor.log");
    };
    std::unique_ptr<BackgroundCommand> qtractor = start_qtractor();
    const auto host_said = [&] { return "\nQtractor printed:\n" + qtractor->output(); };
    const auto session_window = [&] {
        return wait_for([&] { return first_or_zero(x.find_windows_named_from(session_file.string())); }, 30s);
    };

    XWindow main_window = session_window();
    ASSERT_NE(main_window, 0u) << "no session window" << host_said();
    std::optional<Point> plugin = wait_for([&] { return plugin_in_track_list(x.image_of(x.root()), scale); }, 10s);
    ASSERT_TRUE(plugin) << "no plug-in in the track's list" << host_said();

    const auto open_editor = [&] {
        double_click(x, x.root(), plugin->x, plugin->y);
        return wait_for([&] { return first_or_zero(x.find_windows(editor_window_name)); }, 30s);
    };
    const auto save_and_read_gain = [&] {
        EXPECT_TRUE(save_with_ctrl_s(x, main_window, session_file)) << "the session was not saved" << host_said();
        const std::string session = read_file(session_file);
        const double gain = saved_gain(session);
        EXPECT_FALSE(std::isnan(gain)) << "no Gain in the saved session:\n" << session;
        return gain;
    };
    const auto play_or_stop = [&] {
        x.focus(main_window);
        x.key_chord({"space"});
    };
    const double travel = format.dragged_gain - format.default_gain;
    const double tolerance = 0.05 * travel;

    const XWindow editor = open_editor();
    ASSERT_NE(editor, 0u) << "no editor window" << host_said();
    check_embedded_editor(x, editor, scale);

    // Stopped, Qtractor neither processes nor flushes the plug-in: the edit reaches it (and the
    // session) when the transport starts. The knob shows it from the drag's end on.
    drag_gain_knob(x, editor, -60, scale);
    const std::vector<Rgb> knob_dragged_stopped = gain_knob_image(x, editor, scale);
    play_or_stop();
    check_keeps_drawing(x, editor, scale);
    const double dragged_stopped = save_and_read_gain();
    EXPECT_NEAR(dragged_stopped, format.dragged_gain, tolerance) << "dragged with the transport stopped" << host_said();
    // Playing, the knob shows what the plug-in runs with.
    const std::vector<Rgb> knob_dragged = gain_knob_image(x, editor, scale);
    EXPECT_TRUE(knob_dragged == knob_dragged_stopped)
        << "the knob showed another value after the drag with the transport stopped than once playing";

    drag_gain_knob(x, editor, 60, scale);
    const double dragged_playing = save_and_read_gain();
    EXPECT_NEAR(dragged_playing, format.default_gain, tolerance) << "dragged while playing" << host_said();
    EXPECT_TRUE(gain_knob_image(x, editor, scale) != knob_dragged) << "the knob does not show the drag";

    // Stopped after playing, Qtractor neither processes nor flushes the plug-in again, yet saves what
    // it holds: a session saved without playing keeps the drag, and the knob shows it, although the
    // LV2 plug-in takes it only when it runs again.
    play_or_stop();
    drag_gain_knob(x, editor, -60, scale);
    EXPECT_TRUE(shows_gain_knob(x, editor, knob_dragged, scale))
        << "the knob sprang back after the drag with the transport stopped after playing" << host_said();
    const double expected = dragged_to(dragged_playing, travel, format.min_gain, format.max_gain);
    const double dragged_after_playing = save_and_read_gain();
    EXPECT_NEAR(dragged_after_playing, expected, tolerance) << "dragged after the transport stopped" << host_said();
    std::cout << "[ Qtractor " << format.name << " ] saved Gain " << dragged_stopped
              << " after 60 points up while stopped (" << format.dragged_gain << " expected), " << dragged_playing
              << " after 60 points down while playing (" << format.default_gain << "), " << dragged_after_playing
              << " after 60 points up once stopped again (" << expected << ")\n";

    x.ask_to_close(top_level_of(x, editor));
    EXPECT_TRUE(wait_for([&] { return x.find_windows(editor_window_name).empty(); }, 10s))
        << "the editor stays" << host_said();
    const XWindow reopened = open_editor();
    ASSERT_NE(reopened, 0u) << "no editor window the second time" << host_said();
    check_embedded_editor(x, reopened, scale);
    EXPECT_TRUE(qtractor->running()) << host_said();

    // The session closed and opened again: its editor shows the last drag, which brought Gain back
    // to where the first one left it.
    EXPECT_TRUE(close_host(x, main_window, *qtractor, 10s)) << "Qtractor did not close" << host_said();
    qtractor = start_qtractor();
    main_window = session_window();
    ASSERT_NE(main_window, 0u) << "no session window after reopening" << host_said();
    plugin = wait_for([&] { return plugin_in_track_list(x.image_of(x.root()), scale); }, 10s);
    ASSERT_TRUE(plugin) << "no plug-in in the track's list after reopening" << host_said();
    const XWindow in_reopened_session = open_editor();
    ASSERT_NE(in_reopened_session, 0u) << "no editor window in the reopened session" << host_said();
    EXPECT_TRUE(shows_gain_knob(x, in_reopened_session, knob_dragged, scale))
        << "the reopened session lost the last drag" << host_said();
}

INSTANTIATE_TEST_SUITE_P(Formats, QtractorGui, testing::ValuesIn(formats),
                         [](const testing::TestParamInfo<QtractorFormat>& format_info) {
                             return format_info.param.name;
                         });

} // namespace
} // namespace veltrane::test

#endif
