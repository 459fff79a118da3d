// Debian's own LV2 hosts on the built bundle, as a user runs them: ecasound (which offers no
// urid:map) and lv2file render a file through it, jalv runs it on a JACK server of its own fed
// and recorded by ecasound. Each render equals veltrane-render's through the CLAP module, sample
// for sample, and none of them makes the plug-in log a warning. A host that is not installed
// skips its test.

#if defined(VELTRANE_LV2_BUNDLE) && defined(VELTRANE_RENDER_PATH) && defined(VELTRANE_CLAP_PATH)

#include "host/lv2/lv2_test_host.h"
#include "support/audio_file.h"
#include "support/command.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

namespace veltrane::test {
namespace {

namespace fs = std::filesystem;

const char* const uri = "https://veltrane.org/plugins/veltrane";

// Gain, clip amount and softness as LV2 port values (dB, dB, percent) and as veltrane-render
// options: enough drive that most samples clip, and a soft knee.
constexpr const char* gain = "4.5";
constexpr const char* clip = "-6";
constexpr const char* softness = "35";

bool installed(const char* tool) { return run_command(std::string("command -v ") + tool).exit_code == 0; }

class Lv2Hosts : public ::testing::Test {
protected:
    void SetUp() override {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << "a sanitizer-built module cannot load into an uninstrumented host";
#endif
        std::string pattern = (fs::temp_directory_path() / "veltrane-lv2-hosts-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        // Starts with a non-zero sample, so a recording's first non-zero sample marks where the
        // input begins in it; channels apart, most samples clipped. Within full scale, as JACK
        // clients such as ecasound limit what they play to it.
        Audio input = sines(48000, 9600, {0.7f, 0.8f});
        for (std::size_t i = 0; i < input.samples.size(); ++i) {
            input.samples[i] += i % 2 == 0 ? 0.25f : -0.125f;
        }
        write_audio(dir / "in.wav", input);
        const CommandRun clap = run_command(
            shell_quoted(VELTRANE_RENDER_PATH) + " --plugin " + shell_quoted(VELTRANE_CLAP_PATH) + " " +
            shell_quoted((dir / "in.wav").string()) + " -o " + shell_quoted((dir / "clap.wav").string()) +
            " --gain " + gain + " --clip " + clip + " --softness " + softness);
        ASSERT_EQ(clap.exit_code, 0) << clap.output;
        expected = read_audio(dir / "clap.wav");
        ASSERT_EQ(expected.frames(), 9600u);
    }

    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    // A host's command line, run with the bundle alone on its LV2 search path and the plug-in's
    // log at its default level.
    CommandRun run_host(const std::string& command) const {
        return run_command("cd " + shell_quoted(dir.string()) + " && env -u VELTRANE_LOG -u VELTRANE_LOG_FILE " +
                           search_path.environment() + " " + command);
    }

    static void expect_no_plugin_log(const std::string& output) {
        EXPECT_EQ(output.find("[veltrane"), std::string::npos) << output;
    }

    fs::path dir;
    Audio expected;
    Lv2SearchPath search_path;
};

TEST_F(Lv2Hosts, EcasoundRendersLikeTheClapModule) {
    if (!installed("ecasound")) {
        GTEST_SKIP() << "ecasound is not installed (apt-get install ecasound)";
    }
    const CommandRun run = run_host(std::string("ecasound -q -f:f32_le,2,48000 -i in.wav -o ecasound.wav -elv2:") +
                                    uri + "," + gain + "," + clip + "," + softness);
    ASSERT_EQ(run.exit_code, 0) << run.output;
    expect_no_plugin_log(run.output);
    EXPECT_EQ(first_difference(read_audio(dir / "ecasound.wav"), expected), std::nullopt);
}

TEST_F(Lv2Hosts, Lv2fileRendersLikeTheClapModule) {
    if (!installed("lv2file")) {
        GTEST_SKIP() << "lv2file is not installed (apt-get install lv2file)";
    }
    const CommandRun run = run_host(std::string("lv2file -i in.wav -o lv2file.wav -p gain:") + gain +
                                    " -p clip_amount:" + clip + " -p softness:" + softness + " " + uri);
    ASSERT_EQ(run.exit_code, 0) << run.output;
    expect_no_plugin_log(run.output);
    EXPECT_EQ(first_difference(read_audio(dir / "lv2file.wav"), expected), std::nullopt);
}

// jalv, the console host, on a dummy JACK server of the test's own (its name unique to the test
// process): ecasound plays the input into jalv's ports and records its outputs in the same JACK
// cycle, so the recording is the plug-in's output a period or so late. jalv restores a
// default state of port values at start; that is a normal session and logs nothing.
std::string jalv_session(const std::string& server) {
    return "set -u\n"
           "export JACK_DEFAULT_SERVER=" + server + " JACK_NO_START_SERVER=1\n"
           // Not real-time: a test machine may not grant it, and the dummy driver needs none.
           "jackd --no-realtime -n " + server + " -d dummy -r 48000 -p 256 >jackd.log 2>&1 & jackd=$!\n"
           "mkfifo commands\n"
           "trap 'kill ${jalv:-} $jackd 2>/dev/null; wait' EXIT\n"
           "trap 'exit 1' INT TERM\n"
           "wait_for() { for _ in $(seq 100); do jack_lsp 2>/dev/null | grep -qx \"$1\" && return 0; sleep 0.1; done;"
           " echo \"no JACK port $1\"; cat jackd.log jalv.log 2>/dev/null; exit 1; }\n"
           "wait_for system:playback_1\n"
           "jalv -n veltrane-jalv -c gain=" + std::string(gain) + " -c clip_amount=" + clip + " -c softness=" +
           softness + " " + uri + " <commands >jalv.log 2>&1 & jalv=$!\n"
           "exec 3>commands\n"
           "wait_for veltrane-jalv:out_r\n"
           "ecasound -q -f:f32_le,2,48000 -a:play -i in.wav -o jack,veltrane-jalv"
           " -a:rec -i jack,veltrane-jalv -o jalv.wav -t:0.5 || exit 1\n"
           // jalv writes what it sets on standard output, which reaches the file when it quits.
           "kill $jalv; wait $jalv; cat jalv.log\n";
}

TEST_F(Lv2Hosts, JalvOnJackRendersLikeTheClapModuleAndLogsNothing) {
    for (const char* tool : {"jalv", "jackd", "jack_lsp", "ecasound"}) {
        if (!installed(tool)) {
            GTEST_SKIP() << tool << " is not installed (apt-get install jalv jackd2 ecasound)";
        }
    }
    std::ofstream(dir / "session.sh") << jalv_session("veltrane-test-" + std::to_string(::getpid()));
    // The dummy driver runs without real-time priority: on a loaded machine a cycle can be late
    // and JACK skips it, which takes samples out of the recording. One more session covers that;
    // the comparison itself stays exact.
    std::optional<std::size_t> difference;
    for (int session = 0; session < 2; ++session) {
        const CommandRun run = run_host("timeout 60 bash session.sh");
        ASSERT_EQ(run.exit_code, 0) << run.output;
        EXPECT_NE(run.output.find("softness = 35.0"), std::string::npos) << run.output;
        expect_no_plugin_log(run.output);

        // Zeros until the input arrives; from there on, the CLAP render sample for sample.
        const Audio recorded = read_audio(dir / "jalv.wav");
        const auto arrival = std::find_if(recorded.samples.begin(), recorded.samples.end(),
                                          [](float sample) { return sample != 0.0f; });
        ASSERT_GE(recorded.samples.end() - arrival, static_cast<std::ptrdiff_t>(expected.samples.size()));
        Audio heard = expected;
        std::copy_n(arrival, expected.samples.size(), heard.samples.begin());
        difference = first_difference(heard, expected);
        if (!difference) {
            break;
        }
    }
    EXPECT_EQ(difference, std::nullopt);
}

} // namespace
} // namespace veltrane::test

#endif
