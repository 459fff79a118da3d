// veltrane-render's speed on a stereo 48 kHz file, as a user runs it: the whole tool, from
// start to the written output, at 1x, 4x and 16x oversampling. "x_realtime" is seconds of
// audio rendered per second; the closing table gives each as a ratio to the 1x render.
// VELTRANE_BENCH_RENDER_BASELINE names another build of the tool, measured in the same run as
// BM_RenderBaseline with the module beside it (or VELTRANE_BENCH_RENDER_BASELINE_PLUGIN), so that
// the table sets the two builds side by side.

#if defined(VELTRANE_RENDER_PATH) && defined(VELTRANE_CLAP_PATH)

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

namespace veltrane {
namespace {

constexpr int sample_rate = 48000;
constexpr int seconds = 10;

// Ten seconds of a chord swelling from quiet into the clip, written once per run.
const std::filesystem::path& input_file() {
    static const std::filesystem::path path = [] {
        const std::filesystem::path file =
            std::filesystem::temp_directory_path() / ("veltrane-render-bench-" + std::to_string(getpid()) + ".wav");
        std::vector<float> samples;
        for (int i = 0; i < seconds * sample_rate; ++i) {
            const double t = static_cast<double>(i) / sample_rate;
            const double level = std::pow(10.0, (-24.0 + 36.0 * t / seconds) / 20.0);
            const double value = level * (0.5 * std::sin(2.0 * std::numbers::pi * 110.0 * t) +
                                          0.3 * std::sin(2.0 * std::numbers::pi * 440.0 * t) +
                                          0.2 * std::sin(2.0 * std::numbers::pi * 3300.0 * t));
            samples.push_back(static_cast<float>(value));
            samples.push_back(static_cast<float>(0.9 * value));
        }
        SF_INFO info{};
        info.samplerate = sample_rate;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        SNDFILE* out = sf_open(file.c_str(), SFM_WRITE, &info);
        sf_writef_float(out, samples.data(), seconds * sample_rate);
        sf_close(out);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove(input_file(), ignored);
            std::filesystem::remove(input_file().string() + ".out.wav", ignored);
        });
        return file;
    }();
    return path;
}

void render(benchmark::State& state, const std::string& tool, const std::string& plugin) {
    const std::string command = tool + " --plugin " + plugin + " --gain 6 --clip -3 --oversample " +
                                std::to_string(state.range(0)) + " -o " + input_file().string() + ".out.wav " +
                                input_file().string() + " >/dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("veltrane-render failed");
            break;
        }
    }
    // Per iteration: the ratio table's time per item is per frame of the file.
    state.counters["items"] = seconds * sample_rate;
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * seconds, benchmark::Counter::kIsRate);
}

void BM_Render(benchmark::State& state) { render(state, VELTRANE_RENDER_PATH, VELTRANE_CLAP_PATH); }
BENCHMARK(BM_Render)->Arg(1)->Arg(4)->Arg(16)->UseRealTime()->MinTime(1.0);

[[maybe_unused]] const bool baseline_registered = [] {
    const char* tool = std::getenv("VELTRANE_BENCH_RENDER_BASELINE");
    if (tool == nullptr) {
        return false;
    }
    const char* plugin = std::getenv("VELTRANE_BENCH_RENDER_BASELINE_PLUGIN");
    const std::string module =
        plugin != nullptr ? plugin : (std::filesystem::path(tool).parent_path() / "veltrane.clap").string();
    benchmark::RegisterBenchmark("BM_RenderBaseline",
                                 [tool = std::string(tool), module](benchmark::State& state) {
                                     render(state, tool, module);
                                 })
        ->Arg(1)
        ->Arg(4)
        ->Arg(16)
        ->UseRealTime()
        ->MinTime(1.0);
    return true;
}();

} // namespace
} // namespace veltrane

#endif
