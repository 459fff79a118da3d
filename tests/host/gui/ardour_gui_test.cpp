// Ardour's own GUI under Xvfb, used as a person uses it: a session with the plug-in on a track
// fed by a sine of its own, the mixer shown, the editor opened by a double-click on the
// plug-in in the mixer strip, the Gain knob dragged 60 points up, the editor closed and opened
// again, Ardour's own window answering a key with every core busy, the session saved with Ctrl+S,
// and the value Ardour saved read from the session file; then played, dragged, stopped, dragged,
// saved, closed and reopened.

#if defined(VELTRANE_VST3_BUNDLE) && defined(VELTRANE_LV2_BUNDLE)

#include "host/gui/host_gui.h"
#include "support/command.h"
#include "support/editor_layout.h"
#include "support/x11_test_display.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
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

struct ArdourFormat {
    const char* name;
    const char* plugin_type; // ARDOUR.PluginType
    const char* plugin_id;   // what ARDOUR.LuaAPI.new_plugin takes
    const char* session_type;
    // The desktop's Xft.dpi, 192 for a desktop at twice the usual scale. Ardour tells plug-ins its
    // own "GUI and font scaling" (VST3 setContentScaleFactor, LV2 ui:scaleFactor), which takes
    // precedence; a person on such a desktop sets it to match, so the test does too.
    int desktop_dpi;
};

void PrintTo(const ArdourFormat& format, std::ostream* out) { *out << format.name; }

const ArdourFormat formats[] = {
    {"Vst3", "VST3", "veltrane", "vst3", 96},
    {"Lv2", "LV2", "https://veltrane.org/plugins/veltrane", "lv2", 96},
    {"Vst3At192Dpi", "VST3", "veltrane", "vst3", 192},
    {"Lv2At192Dpi", "LV2", "https://veltrane.org/plugins/veltrane", "lv2", 192},
};

// Ardour saves Gain in dB in both formats; a 60-point drag from 0 dB is 0.3 of its 48 dB range.
constexpr double dragged_gain = 14.4;
constexpr double travel_tolerance = 0.05 * 14.4;

// A free-running sine ahead of the plug-in: Ardour runs plug-ins with the transport stopped, so
// the editor has audio to show without playing. Quiet enough that its trace, even 14.4 dB up,
// stays clear of the scope's background where the layout is probed.
const char* const sine_script = R"lua(
ardour { ["type"] = "dsp", name = "Veltrane Test Sine", category = "Utility", license = "MIT",
         author = "Veltrane", description = "A 50 Hz sine at -26 dBFS on both channels" }
function dsp_ioconfig () return { { audio_in = 2, audio_out = 2 } } end
local rate = 48000
local phase = 0
function dsp_init (sample_rate) rate = sample_rate end
function dsp_run (ins, outs, n_samples)
  local step = 2 * math.pi * 50 / rate
  for c = 1, #outs do
    local out = outs[c]:array()
    for s = 1, n_samples do out[s] = 0.05 * math.sin(phase + s * step) end
  end
  phase = (phase + n_samples * step) % (2 * math.pi)
end
)lua";

// Settings that open a session straight away on the Dummy backend, with no dialog.
const char* const ardour_config = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="try-autostart-engine" value="1"/>
    <Option name="hide-dummy-backend" value="0"/>
  </Config>
  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend="None (Dummy)" driver="Normal Speed" device="Silence" input-device="" output-device=""
               sample-rate="48000" buffer-size="1024" n-periods="0" input-latency="0" output-latency="0"
               input-channels="0" output-channels="0" active="1" use-buffered-io="0" midi-option="" lru="1"/>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
</Ardour>
)xml";

// Ardour's "GUI and font scaling" for a desktop at `dpi`, in its units of 1/1024 %.
std::string ui_config(int dpi) {
    return R"xml(<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <UI>
    <Option name="font-scale" value=")xml" +
           std::to_string(102400 * dpi / 96) + R"xml("/>
  </UI>
</Ardour>
)xml";
}

// A track with the sine and then the plug-in, made without the GUI.
std::string create_script(const fs::path& dir, const ArdourFormat& format) {
    return R"lua(
local backend = AudioEngine:set_backend("None (Dummy)", "", "")
backend:set_device_name("Silence")
backend:set_sample_rate(48000)
assert(create_session(')lua" +
           (dir / "s").string() + R"lua(', 's', 48000))
local t = Session:new_audio_track(2, 2, nil, 1, "t", ARDOUR.PresentationInfo.max_order,
                                  ARDOUR.TrackMode.Normal, true):front()
local p = ARDOUR.LuaAPI.new_plugin(Session, ")lua" +
           format.plugin_id + "\", ARDOUR.PluginType." + format.plugin_type + R"lua(, "")
assert(not p:isnil(), "no plug-in")
assert(t:add_processor_by_index(p, 0, nil, true) == 0)
local sine = ARDOUR.LuaAPI.new_luaproc(Session, "Veltrane Test Sine")
assert(not sine:isnil(), "no sine")
assert(t:add_processor_by_index(sine, 0, nil, true) == 0)
assert(Session:save_state("", false, false, false, false, false) == 0)
close_session()
)lua";
}

// The value Ardour saved for the plug-in's Gain control, NaN when there is none.
double saved_gain(const std::string& session, const char* type) {
    const std::regex processor("<Processor [^>]*type=\"" + std::string(type) +
                               "\"[^]*?<Controllable name=\"Gain\"[^>]*? value=\"([^\"]*)\"");
    std::smatch match;
    return std::regex_search(session, match, processor) ? std::stod(match[1]) : std::nan("");
}

// Ardour draws a pre-fader plug-in in the mixer strip's processor box as a dark red bar (lighter
// under the pointer, split where its name is long); ours is the last, after the sine.
std::optional<Point> processor_in_mixer(const WindowImage& screen) {
    const auto processor_red = [](Rgb p) { return p.r >= 80 && p.r <= 150 && p.g <= p.b + 1 && p.r > p.g * 3 / 2; };
    const std::vector<Point> bars = find_bars(screen, processor_red, 60);
    return bars.size() >= 2 ? std::optional(bars.back()) : std::nullopt;
}

// The processors this process may run on: hardware_concurrency counts every processor of the
// machine, so under a CPU affinity mask (a container's, or taskset's) a loop per processor would
// pile several spinning threads onto each allowed core, a far heavier load than "every core busy".
unsigned usable_processors() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) {
        return static_cast<unsigned>(CPU_COUNT(&allowed));
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

// One busy loop per core for as long as it lives, as a machine that renders or builds gives them.
class MachineLoad {
public:
    MachineLoad() {
        const unsigned processors = usable_processors();
        for (unsigned i = 0; i < processors; ++i) {
            loops_.emplace_back([this] {
                while (!stop_.load(std::memory_order_relaxed)) {
                }
            });
        }
    }
    ~MachineLoad() {
        stop_ = true;
        for (std::thread& loop : loops_) {
            loop.join();
        }
    }
    MachineLoad(const MachineLoad&) = delete;
    MachineLoad& operator=(const MachineLoad&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> loops_;
};

// With the editor open and every core busy, Ardour's own window still redraws and answers a key
// within a second: Alt+M leaves the mixer, whose strip shows the plug-in, and comes back to it.
void check_host_answers_under_load(X11Connection& x, XWindow main_window) {
    const MachineLoad load;
    for (const bool mixer : {false, true}) {
        x.focus(main_window);
        const auto pressed = std::chrono::steady_clock::now();
        x.key_chord({"Alt_L", "m"});
        const bool shown =
            wait_for([&] { return processor_in_mixer(x.image_of(x.root())).has_value() == mixer; }, 1s);
        EXPECT_TRUE(shown) << "Ardour did not " << (mixer ? "show the mixer again" : "leave the mixer")
                           << " within a second of Alt+M";
        std::cout << "[ Ardour under load ] " << (mixer ? "back to the mixer" : "off the mixer") << " after "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - pressed)
                         .count()
                  << " ms\n";
        std::this_thread::sleep_for(300ms); // its layout settles
    }
}

class ArdourGui : public testing::TestWithParam<ArdourFormat> {};

TEST_P(ArdourGui, EditorOpensFromTheMixerDrawsFollowsTheDragAndReopens) {
    if (const std::string why = cannot_drive_hosts({"/usr/bin/ardour", "/usr/bin/ardour7-lua"}); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const ArdourFormat& format = GetParam();
    const ScratchDir dir("veltrane-ardour-gui");
    fs::create_directories(dir.path() / "config" / "ardour7");
    std::ofstream(dir.path() / "config" / "ardour7" / ".a7");
    std::ofstream(dir.path() / "config" / "ardour7" / "config") << ardour_config;
    std::ofstream(dir.path() / "config" / "ardour7" / "ui_config") << ui_config(format.desktop_dpi);
    fs::create_directories(dir.path() / "config" / "ardour7" / "scripts");
    std::ofstream(dir.path() / "config" / "ardour7" / "scripts" / "veltrane_test_sine.lua") << sine_script;
    fs::create_directories(dir.path() / "lv2");
    fs::create_directory_symlink(VELTRANE_LV2_BUNDLE, dir.path() / "lv2" / "veltrane.lv2");
    fs::create_directories(dir.path() / ".vst3");
    fs::create_directory_symlink(VELTRANE_VST3_BUNDLE, dir.path() / ".vst3" / "veltrane.vst3");
    const std::string environment =
        "HOME=" + shell_quoted(dir.path().string()) +
        " XDG_CONFIG_HOME=" + shell_quoted((dir.path() / "config").string()) +
        " XDG_CACHE_HOME=" + shell_quoted((dir.path() / "cache").string()) +
        " XDG_DATA_HOME=" + shell_quoted((dir.path() / "data").string()) +
        " LV2_PATH=" + shell_quoted((dir.path() / "lv2").string()) + " DISPLAY=" + shell_quoted(test_display()) + " ";

    if (std::string(format.plugin_type) == "VST3") {
        // Ardour's GUI and Lua tool read VST3 plug-ins from the cache its scanner fills.
        const auto [scanned, scan_output] =
            run_command(environment + "LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 60 /usr/lib/ardour7/ardour-vst3-scanner -f " +
                        shell_quoted((dir.path() / ".vst3" / "veltrane.vst3").string()));
        ASSERT_EQ(scanned, 0) << scan_output;
    }
    std::ofstream(dir.path() / "create.lua") << create_script(dir.path(), format);
    const auto [created, create_output] = run_command(environment + "timeout 60 /usr/bin/ardour7-lua " +
                                                      shell_quoted((dir.path() / "create.lua").string()));
    ASSERT_EQ(created, 0) << create_output;
    const fs::path session_file = dir.path() / "s" / "s.ardour";

    X11Connection x;
    const DesktopDpi desktop(x, format.desktop_dpi);
    const int scale = format.desktop_dpi / 96;
    BackgroundCommand ardour(environment + "exec /usr/bin/ardour " + shell_quoted(session_file.string()),
                             dir.path() / "ardour.log");
    const auto host_said = [&] { return "\nArdour printed:\n" + ardour.output(); };

    const XWindow main_window = wait_for([&] { return first_or_zero(x.find_windows("s - Ardour")); }, 40s);
    ASSERT_NE(main_window, 0u) << "no session window" << host_said();
    // The mixer, as a person shows it (Alt+M); then the plug-in in the track's strip.
    // Found once the mixer's layout has settled: at the same place twice in a row.
    std::optional<Point> processor;
    for (int attempt = 0; attempt < 3 && !processor; ++attempt) {
        x.focus(main_window);
        x.key_chord({"Alt_L", "m"});
        std::optional<Point> before;
        processor = wait_for(
            [&]() -> std::optional<Point> {
                const std::optional<Point> now = processor_in_mixer(x.image_of(x.root()));
                const bool settled = now && before && now->x == before->x && now->y == before->y;
                before = now;
                return settled ? now : std::nullopt;
            },
            5s);
    }
    ASSERT_TRUE(processor) << "no plug-in in a mixer strip" << host_said();

    const auto open_editor = [&] {
        double_click(x, x.root(), processor->x, processor->y);
        return wait_for([&] { return first_or_zero(x.find_windows(editor_window_name)); }, 30s);
    };
    const XWindow editor = open_editor();
    ASSERT_NE(editor, 0u) << "no editor window" << host_said();
    check_embedded_editor(x, editor, scale);
    check_keeps_drawing(x, editor, scale);

    drag_gain_knob(x, editor, -60, scale);

    // Closed the way a window manager closes the host's plug-in window, then opened again.
    x.ask_to_close(top_level_of(x, editor));
    EXPECT_TRUE(wait_for([&] { return x.find_windows(editor_window_name).empty(); }, 10s))
        << "the editor stays" << host_said();
    const XWindow reopened = open_editor();
    ASSERT_NE(reopened, 0u) << "no editor window the second time" << host_said();
    check_embedded_editor(x, reopened, scale);

    EXPECT_TRUE(save_with_ctrl_s(x, main_window, session_file)) << "the session was not saved" << host_said();
    const double gain = saved_gain(read_file(session_file), format.session_type);
    EXPECT_NEAR(gain, dragged_gain, travel_tolerance) << host_said();
    EXPECT_TRUE(ardour.running()) << host_said();

    // Played and stopped, dragged past the top and back: a session saved without playing again
    // keeps the last drag, and comes back with it once closed and reopened.
    const auto play_or_stop = [&] {
        x.focus(main_window);
        x.key_chord({"space"});
    };
    play_or_stop();
    drag_gain_knob(x, reopened, -60, scale);
    play_or_stop();
    drag_gain_knob(x, reopened, 60, scale);
    const double expected = dragged_to(dragged_to(dragged_gain, dragged_gain, -24.0, 24.0), -dragged_gain, -24.0, 24.0);
    EXPECT_TRUE(save_with_ctrl_s(x, main_window, session_file)) << "the session was not saved" << host_said();
    const double stopped_gain = saved_gain(read_file(session_file), format.session_type);
    EXPECT_NEAR(stopped_gain, expected, travel_tolerance) << "dragged after the transport stopped" << host_said();
    // Last while the editor is open: Ardour may raise its own window over the plug-in's.
    check_host_answers_under_load(x, main_window);
    EXPECT_TRUE(ardour.running()) << host_said();
    EXPECT_TRUE(close_host(x, main_window, ardour, 20s, {"Control_L", "q"})) << "Ardour did not close" << host_said();
    BackgroundCommand reopened_ardour(environment + "exec /usr/bin/ardour " + shell_quoted(session_file.string()),
                                      dir.path() / "reopened.log");
    const XWindow reopened_window = wait_for([&] { return first_or_zero(x.find_windows("s - Ardour")); }, 40s);
    ASSERT_NE(reopened_window, 0u) << "no session window after reopening\n" << reopened_ardour.output();
    EXPECT_TRUE(save_with_ctrl_s(x, reopened_window, session_file)) << "the reopened session was not saved";
    const double reopened_gain = saved_gain(read_file(session_file), format.session_type);
    EXPECT_NEAR(reopened_gain, expected, travel_tolerance) << "reopened\n" << reopened_ardour.output();
    std::cout << "[ Ardour " << format.name << " ] saved Gain " << gain << " dB of " << dragged_gain << ", "
              << stopped_gain << " dB after playing, stopping and dragging again and " << reopened_gain
              << " dB reopened (" << expected << ")\n";
}

INSTANTIATE_TEST_SUITE_P(Formats, ArdourGui, testing::ValuesIn(formats),
                         [](const testing::TestParamInfo<ArdourFormat>& format_info) { return format_info.param.name; });

} // namespace
} // namespace veltrane::test

#endif
