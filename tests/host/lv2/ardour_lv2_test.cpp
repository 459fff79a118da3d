// Ardour, headless through its Lua session tool, on the built bundle: it finds the plug-in,
// puts it on a track fed by its dummy engine, runs audio through it, saves the session with
// the plug-in's state, and a second process reopens it and hears the same.

#if defined(VELTRANE_LV2_BUNDLE)

#include "host/lv2/lv2_test_host.h"
#include "support/command.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace veltrane::test {
namespace {

namespace fs = std::filesystem;

// The dummy engine's "DC -6dBFS (+.5)" input: 0.5 on every sample. +24 dB of gain clipped
// hard at -12 dB gives exactly the ceiling, -12 dBFS on the meter.
const char* const engine = R"lua(
local backend = AudioEngine:set_backend("None (Dummy)", "", "")
backend:set_device_name("DC -6dBFS (+.5)")
backend:set_sample_rate(48000)
)lua";

// The engine runs on its own thread: wait for its cycles to reach the meter (at most 10 s), then
// forget the peaks of the 10 ms ramps that the parameter changes started and wait again.
const char* const report = R"lua(
local function wait_for_signal()
  for _ = 1, 200 do
    if t:peak_meter():meter_level(1, ARDOUR.MeterType.MeterPeak) > -100 then break end
    ARDOUR.LuaAPI.usleep(50000)
  end
end
wait_for_signal()
ARDOUR.LuaAPI.usleep(100000)
t:peak_meter():reset_max()
wait_for_signal()
for i = 0, 1 do print("meter " .. i .. " " .. t:peak_meter():meter_level(i, ARDOUR.MeterType.MeterPeak)) end
)lua";

std::string create_script(const fs::path& dir) {
    return std::string(engine) + "assert(create_session('" + (dir / "s").string() + R"lua(', 's', 48000))
local t = Session:new_audio_track(2, 2, nil, 1, "t", ARDOUR.PresentationInfo.max_order,
                                  ARDOUR.TrackMode.Normal, true):front()
local p = ARDOUR.LuaAPI.new_plugin(Session, "https://veltrane.org/plugins/veltrane", ARDOUR.PluginType.LV2, "")
assert(not p:isnil(), "no plug-in")
assert(t:add_processor_by_index(p, 0, nil, true) == 0)
ARDOUR.LuaAPI.set_processor_param(p, 0, 24)
ARDOUR.LuaAPI.set_processor_param(p, 1, -12)
ARDOUR.LuaAPI.set_processor_param(p, 2, 0)
for c = 0, 1 do
  t:input():audio(c):disconnect_all()
  t:input():audio(c):connect("system:capture_" .. (c + 1))
end
t:monitoring_control():set_value(ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)
)lua" + report + R"lua(
assert(Session:save_state("", false, false, false, false, false) == 0)
close_session()
)lua";
}

std::string reopen_script(const fs::path& dir) {
    return std::string(engine) + "assert(load_session('" + (dir / "s").string() + R"lua(', 's'))
local t = Session:route_by_name("t"):to_track()
local p = t:nth_plugin(0)
print("plugin " .. p:display_name())
for i = 0, 2 do print("param " .. i .. " " .. ARDOUR.LuaAPI.get_processor_param(p:to_insert(), i)) end
)lua" + report + "close_session()\n";
}

fs::path installed_lua_tool() {
    for (const char* tool : {"/usr/bin/ardour8-lua", "/usr/bin/ardour7-lua"}) {
        std::error_code error;
        if (fs::is_regular_file(tool, error)) {
            return tool;
        }
    }
    return {};
}

TEST(ArdourLv2, ProcessesSavesAndReopensTheSession) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer-built module cannot load into uninstrumented Ardour";
#endif
    const fs::path lua = installed_lua_tool();
    if (lua.empty()) {
        GTEST_SKIP() << "Ardour's Lua session tool is not installed (apt-get install --no-install-recommends ardour)";
    }
    std::string dir_text = (fs::temp_directory_path() / "veltrane-ardour-lv2-XXXXXX").string();
    ASSERT_NE(::mkdtemp(dir_text.data()), nullptr);
    const fs::path dir = dir_text;
    // Only our bundle on the search path; Ardour's caches and settings under a HOME of its own.
    fs::create_directories(dir / "lv2");
    fs::create_directory_symlink(VELTRANE_LV2_BUNDLE, dir / "lv2" / "veltrane.lv2");
    std::ofstream(dir / "create.lua") << create_script(dir);
    std::ofstream(dir / "reopen.lua") << reopen_script(dir);
    const std::string environment = "LV2_PATH=" + shell_quoted((dir / "lv2").string()) +
                                    " HOME=" + shell_quoted(dir.string()) +
                                    " XDG_CONFIG_HOME=" + shell_quoted((dir / ".config").string()) + " timeout 120 " +
                                    shell_quoted(lua.string()) + " ";

    const auto [created, create_output] = run_command(environment + shell_quoted((dir / "create.lua").string()));
    EXPECT_EQ(created, 0) << create_output;
    EXPECT_NE(create_output.find("meter 0 -12.0"), std::string::npos) << create_output;
    EXPECT_NE(create_output.find("meter 1 -12.0"), std::string::npos) << create_output;

    std::string saved_state;
    for (const auto& file : fs::recursive_directory_iterator(dir / "s" / "plugins")) {
        if (file.path().filename() == "state.ttl") {
            std::ifstream in(file.path());
            saved_state.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    EXPECT_NE(saved_state.find(R"("params":{"clip_amount":{"f32":-12.0},"gain":{"f32":24.0},"softness":{"f32":0.0}})"),
              std::string::npos)
        << "Ardour keeps the plug-in's document:\n" << saved_state;

    const auto [reopened, reopen_output] = run_command(environment + shell_quoted((dir / "reopen.lua").string()));
    EXPECT_EQ(reopened, 0) << reopen_output;
    for (const char* line : {"plugin veltrane", "param 0 24.0", "param 1 -12.0", "param 2 0.0", "meter 0 -12.0",
                             "meter 1 -12.0"}) {
        EXPECT_NE(reopen_output.find(line), std::string::npos) << line << "\n" << reopen_output;
    }
    fs::remove_all(dir);
}

} // namespace
} // namespace veltrane::test

#endif
