// veltrane-render end to end: the built tool runs on files written here, with this build's module.

#if defined(VELTRANE_RENDER_PATH) && defined(VELTRANE_CLAP_PATH) && defined(VELTRANE_VST3_BUNDLE)

#include "support/audio_file.h"
#include "support/command.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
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
    // A file that cannot be opened reads as empty, so comparing two files says nothing unless at
    // least one is known to exist; the tests first check the exit code of the run that wrote it.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string line_starting(const std::string& text, const std::string& start) {
    // The match includes the newline before `start`, so the text's first line is not found. In
    // "a", newline, "clipped 5%", newline, the match is at 1 and the line's end at 12: 10
    // characters from 2. A last line without a newline runs to the end of the text. A missing line
    // gives an empty string, which two runs that both lack it would share.
    const std::size_t at = text.find("\n" + start);
    return at == std::string::npos ? "" : text.substr(at + 1, text.find('\n', at + 1) - at - 1);
}

// Converts a level to a linear factor: 0 dB gives 1, -6 dB about 0.501, -20 dB gives 0.1.
float amplitude(double decibels) { return static_cast<float>(std::pow(10.0, decibels / 20.0)); }

// One sine: `peak` is a linear amplitude and `phase` an offset in radians at frame 0.
struct Tone {
    double hertz;
    double peak;
    double phase = 0.0;
};

// Each channel a sum of tones, the same on every channel but scaled by its own gain, faded in and
// out over `fade` frames (a raised cosine) so that it starts and ends band-limited.
Audio tones(int sample_rate, std::size_t frames, const std::vector<Tone>& mix, const std::vector<float>& channel_gains,
            std::size_t fade = 0) {
    Audio audio;
    audio.sample_rate = sample_rate;
    audio.channels = static_cast<int>(channel_gains.size());
    for (std::size_t i = 0; i < frames; ++i) {
        double value = 0.0;
        for (const Tone& tone : mix) {
            value += tone.peak * std::sin(2.0 * std::numbers::pi * tone.hertz * static_cast<double>(i) / sample_rate +
                                          tone.phase);
        }
        // The distance to the nearer end, 0 on the first and last frame. With a fade of 100, frame
        // 0 is silent, frame 50 is at half level and frame 100 at full level. A fade of 0 leaves
        // every frame alone.
        const std::size_t edge = std::min(i, frames - 1 - i);
        if (edge < fade) {
            value *= 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(edge) / static_cast<double>(fade));
        }
        for (const float gain : channel_gains) {
            audio.samples.push_back(static_cast<float>(value * gain));
        }
    }
    return audio;
}

// Raised-cosine fades of `fade` frames at both ends, so that a signal starts and ends band-limited.
void fade_ends(Audio& audio, std::size_t fade) {
    const std::size_t frames = audio.frames();
    // Stopping at half the frames keeps a short signal from being scaled twice: 5 frames with a
    // fade of 10 touch frames 0, 1 and 4, 3, and leave the middle one.
    for (std::size_t i = 0; i < std::min(fade, frames / 2); ++i) {
        const auto gain = static_cast<float>(0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(i) /
                                                                   static_cast<double>(fade)));
        for (int c = 0; c < audio.channels; ++c) {
            audio.samples[i * audio.channels + c] *= gain;
            audio.samples[(frames - 1 - i) * audio.channels + c] *= gain;
        }
    }
}

// Stereo pink noise, the channels independent, scaled to a loudness-like RMS level (Paul Kellet's
// filter on seeded white noise).
Audio pink_noise(int sample_rate, std::size_t frames, double rms_dbfs) {
    Audio audio;
    audio.sample_rate = sample_rate;
    // A fixed seed repeats the same noise on each run. The distribution's algorithm belongs to the
    // standard library, so another library may give other samples.
    std::mt19937 random(29);
    std::normal_distribution<double> white(0.0, 1.0);
    double state[2][7] = {};
    std::vector<double> values;
    double energy = 0.0;
    for (std::size_t i = 0; i < frames; ++i) {
        // Each channel has filter state of its own and draws its own white values, which keeps the
        // two independent. Two values per frame are stored, so the channel count that Audio starts
        // with has to be 2.
        for (double* b : state) {
            const double w = white(random);
            b[0] = 0.99886 * b[0] + w * 0.0555179;
            b[1] = 0.99332 * b[1] + w * 0.0750759;
            b[2] = 0.96900 * b[2] + w * 0.1538520;
            b[3] = 0.86650 * b[3] + w * 0.3104856;
            b[4] = 0.55000 * b[4] + w * 0.5329522;
            b[5] = -0.7616 * b[5] - w * 0.0168980;
            const double pink = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + w * 0.5362;
            // Updated after the sum, so the sum above uses the white value of the frame before;
            // moving this line up would change the filter.
            b[6] = w * 0.115926;
            values.push_back(pink);
            energy += pink * pink;
        }
    }
    // The level is set over both channels together: for -20 dBFS the factor is 0.1 divided by the
    // measured RMS. The 10 ms fades below come after it and take a trace of energy away.
    const double scale = amplitude(rms_dbfs) / std::sqrt(energy / static_cast<double>(values.size()));
    for (const double value : values) {
        audio.samples.push_back(static_cast<float>(value * scale));
    }
    fade_ends(audio, static_cast<std::size_t>(sample_rate / 100));
    return audio;
}

// Four hits a second, alternately a kick (a falling sine, 60 ms) and a snare (a noise burst over
// a 190 Hz tone, 25 ms), with a closed hi-hat tick between: every hit starts at full level.
Audio drums(int sample_rate, std::size_t frames) {
    Audio audio;
    audio.sample_rate = sample_rate;
    audio.samples.assign(frames * 2, 0.0f);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    const auto quarter = static_cast<std::size_t>(sample_rate / 4);
    // Slots are an eighth of a second long: at 48 kHz they start at 0, 6000, 12000 and 18000
    // frames, then again from 24000. `hit % 4` makes them kick, tick, snare, tick, so kick and
    // snare alternate, a quarter of a second apart.
    for (std::size_t start = 0, hit = 0; start < frames; start += quarter / 2, ++hit) {
        for (std::size_t i = 0; i < quarter / 2 && start + i < frames; ++i) {
            const double t = static_cast<double>(i) / sample_rate;
            double value = 0.0;
            if (hit % 4 == 0) {
                // The phase in turns, whose slope is the frequency: 55 + 1.5 / 0.02 = 130 Hz at
                // the start, nearing 55 Hz as the exponential dies away.
                const double turns = 55.0 * t + 1.5 * (1.0 - std::exp(-t / 0.02));  // falling from 130 to 55 Hz
                value = 0.9 * std::exp(-t / 0.06) * std::sin(2.0 * std::numbers::pi * turns);
            } else if (hit % 4 == 2) {
                const double tone = std::sin(2.0 * std::numbers::pi * 190.0 * t);
                value = std::exp(-t / 0.025) * (0.6 * noise(random) + 0.4 * tone);
            } else {
                value = 0.3 * std::exp(-t / 0.004) * noise(random);
            }
            audio.samples[(start + i) * 2] += static_cast<float>(value);
            // The ticks, on odd slots, are quieter on the right, so the channels differ.
            audio.samples[(start + i) * 2 + 1] += static_cast<float>(value * (hit % 2 == 0 ? 1.0 : 0.8));
        }
    }
    return audio;
}

// The reference true peak: the signal resampled to 16 times its rate (libsoxr, very high quality,
// linear phase), its largest sample, and never below the sample peak. Fed in blocks: given the
// whole file at once, soxr grows its buffers step by step, which a sanitizer's realloc makes slow.
double reference_true_peak_dbtp(const Audio& audio) {
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, SOXR_LINEAR_PHASE);
    const auto channels = static_cast<unsigned>(audio.channels);
    soxr_error_t error = nullptr;
    soxr_t resampler =
        soxr_create(audio.sample_rate, audio.sample_rate * 16.0, channels, &error, &io, &quality, nullptr);
    EXPECT_EQ(error, nullptr);
    constexpr std::size_t block = 4096;
    std::vector<float> upsampled((block * 16 + 1024) * channels);
    float peak = 0.0f;
    for (std::size_t done = 0;;) {
        // `used` may fall short of `count`, so `done` advances by what the resampler took. After
        // the last frame `count` is 0 and the calls drain it; a call that then produces nothing
        // ends the loop, as one draining call may not empty the filter.
        const std::size_t count = std::min(block, audio.frames() - done);
        std::size_t used = 0;
        std::size_t produced = 0;
        // Null input, once the signal is all in, drains the filter.
        soxr_process(resampler, count > 0 ? audio.samples.data() + done * channels : nullptr, count, &used,
                     upsampled.data(), upsampled.size() / channels, &produced);
        for (std::size_t i = 0; i < produced * channels; ++i) {
            peak = std::max(peak, std::fabs(upsampled[i]));
        }
        done += used;
        if (count == 0 && produced == 0) {
            break;
        }
    }
    soxr_delete(resampler);
    // The interpolated samples need not land on the original ones, so the largest original sample
    // is a lower limit. Silence gives minus infinity.
    for (const float sample : audio.samples) {
        peak = std::max(peak, std::fabs(sample));
    }
    return 20.0 * std::log10(peak);
}

std::vector<double> channel(const Audio& audio, int index) {
    std::vector<double> samples;
    // Steps through interleaved samples: index 1 of a stereo file takes entries 1, 3, 5 and so on.
    for (std::size_t i = static_cast<std::size_t>(index); i < audio.samples.size(); i += audio.channels) {
        samples.push_back(audio.samples[i]);
    }
    return samples;
}

// Energy outside the harmonics of `hertz`, relative to the fundamental's, in dB, over a window of
// whole seconds: every harmonic and every alias then falls exactly on a bin of the transform.
double aliases_dbc(const std::vector<double>& samples, int sample_rate, int hertz, std::size_t start, std::size_t seconds) {
    // `length` is the transform's size: over whole seconds, each whole number of hertz is a bin.
    // The energy of the samples equals that summed over the bins, so taking the harmonics' bins
    // from the total leaves aliases and noise without a full transform. `samples` must reach at
    // least to `start + length`.
    const std::size_t length = seconds * static_cast<std::size_t>(sample_rate);
    double total = 0.0;
    for (std::size_t i = 0; i < length; ++i) {
        total += samples[start + i] * samples[start + i];
    }
    const auto bin_energy = [&](int frequency) {
        std::complex<double> sum = 0.0;
        const double step = 2.0 * std::numbers::pi * frequency / sample_rate;
        for (std::size_t i = 0; i < length; ++i) {
            sum += samples[start + i] * std::polar(1.0, -step * static_cast<double>(i));
        }
        // A frequency above 0 also has a mirror bin with the same energy, hence the factor of 2.
        // For a sine of peak 1 over 48000 samples the sum's magnitude is 24000, and 2 * 24000 *
        // 24000 / 48000 = 24000, which is the sine's energy in the time domain.
        return (frequency == 0 ? 1.0 : 2.0) * std::norm(sum) / static_cast<double>(length);
    };
    const double fundamental = bin_energy(hertz);
    double harmonics = bin_energy(0);
    // Harmonics below half the rate count as wanted: for 7000 Hz at 48000 Hz that is 7000, 14000
    // and 21000. The fifth, at 35000, folds to 13000, which is no multiple of 7000 and so stays in
    // the remainder.
    for (int frequency = hertz; 2 * frequency < sample_rate; frequency += hertz) {
        harmonics += bin_energy(frequency);
    }
    return 10.0 * std::log10((total - harmonics) / fundamental);
}

// The loudness and peaks that ffmpeg's own EBU R 128 meter gives a file; its summary has one decimal.
struct FfmpegLevels {
    // NaN stands for a reading that was not found: comparisons with it are false, so an
    // expectation on it fails instead of passing by chance.
    double integrated_lufs = NAN;
    double range_lu = NAN;
    double sample_peak_dbfs = NAN;
    double true_peak_dbtp = NAN;
};

FfmpegLevels ffmpeg_levels(const fs::path& file) {
    const CommandRun run = run_command("ffmpeg -hide_banner -nostats -i " + shell_quoted(file.string()) +
                                       " -af ebur128=peak=sample+true -f null - 2>&1");
    FfmpegLevels levels;
    // ffmpeg logs to standard error, hence the redirection above. The last "Summary:" is searched
    // for, as the lines before it hold running values with the same labels.
    const std::size_t summary = run.output.rfind("Summary:");
    if (run.exit_code != 0 || summary == std::string::npos) {
        ADD_FAILURE() << "ffmpeg failed on " << file << ":\n" << run.output;
        return levels;
    }
    // Finds the section first and the label after it, because "Peak:" stands under both the sample
    // peak and the true peak. strtod skips the blanks and stops at the unit, so "-23.0 LUFS" reads
    // as -23. An absent heading or label gives NaN.
    const auto value_after = [&](const std::string& heading, const std::string& label) {
        const std::size_t section = run.output.find(heading, summary);
        const std::size_t at = section == std::string::npos ? section : run.output.find(label, section);
        return at == std::string::npos ? NAN : std::strtod(run.output.c_str() + at + label.size(), nullptr);
    };
    levels.integrated_lufs = value_after("Integrated loudness:", "I:");
    levels.range_lu = value_after("Loudness range:", "LRA:");
    levels.sample_peak_dbfs = value_after("Sample peak:", "Peak:");
    levels.true_peak_dbtp = value_after("True peak:", "Peak:");
    return levels;
}

using ToolRun = CommandRun;

// Gives each test a temporary directory of its own and runs the built tool inside it through a
// shell. run returns the text output, run_json the parsed document, and expect_renders_like_clap
// compares two renders; files named without a path belong to `dir`.
class RenderTool : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X's in place, so the string holds the directory's real name
        // afterwards and is taken over only once that has worked.
        std::string pattern = (fs::temp_directory_path() / "veltrane-render-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        // With an error code remove_all does not throw on a file it cannot delete, and the result
        // of the test stands.
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    // Runs the tool inside the test's directory, so relative paths and the demo land there.
    ToolRun run(const std::vector<std::string>& arguments) const {
        // The CLAP module is named first and the test's arguments follow. Tests of another format
        // add a second `--plugin` and rely on the later one winning.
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
        // A failed ASSERT leaves this helper only; the calling test goes on with its next option
        // set.
        ASSERT_EQ(clap_run.exit_code, 0) << label << "\n" << clap_run.output;
        ASSERT_EQ(other_run.exit_code, 0) << label << "\n" << other_run.output;
        // The description proves that the other format was loaded; without it, two renders through
        // the same CLAP module would agree as well.
        EXPECT_NE(other_run.output.find(description), std::string::npos) << other_run.output;
        EXPECT_EQ(line_starting(other_run.output, "settings"), line_starting(clap_run.output, "settings")) << label;
        EXPECT_EQ(line_starting(other_run.output, "clipped"), line_starting(clap_run.output, "clipped")) << label;

        const Audio clap_out = read_audio(dir / "clap.wav");
        ASSERT_EQ(clap_out.frames(), frames) << label;
        EXPECT_EQ(first_difference(clap_out, read_audio(dir / "other.wav")), std::nullopt) << label;
    }

    // Runs with --json: the document on standard output, and what went to standard error.
    struct JsonRun {
        int exit_code = -1;
        nlohmann::json document;
        std::string errors;
    };
    JsonRun run_json(std::vector<std::string> arguments) const {
        arguments.push_back("--json");
        std::string command = "cd " + shell_quoted(dir.string()) + " && " + shell_quoted(VELTRANE_RENDER_PATH) +
                              " --plugin " + shell_quoted(VELTRANE_CLAP_PATH);
        for (const std::string& argument : arguments) {
            command += " " + shell_quoted(argument);
        }
        // Standard error goes to a file of its own, so that a warning cannot end up inside the
        // JSON. The redirection belongs to the tool's command within the subshell.
        const CommandRun result = run_command("(" + command + " 2>" + shell_quoted((dir / "errors.txt").string()) + ")");
        // The last argument turns parse exceptions off: malformed output gives a discarded value,
        // which is reported below together with the raw text.
        JsonRun run{result.exit_code, nlohmann::json::parse(result.output, nullptr, false), file_bytes(dir / "errors.txt")};
        fs::remove(dir / "errors.txt");
        EXPECT_FALSE(run.document.is_discarded()) << result.output << run.errors;
        return run;
    }

    // Only the names directly in the directory, sorted because directory_iterator promises no
    // order.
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
    // Left reaches 2.0, far over the -3 dB ceiling of 0.708, and right stays at 0.1. If the
    // channels were mixed or swapped, the two peak checks below would not both hold.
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

    // No output was named: the name is the input's with "-veltrane" before the extension.
    const Audio output = read_audio(dir / "mono-veltrane.wav");
    ASSERT_EQ(output.channels, 1);
    ASSERT_EQ(output.frames(), input.frames());
    const float ceiling = amplitude(-6.0);
    // At softness 0 the clipper is a plain clamp: with the ceiling at 0.501, 0.8 becomes 0.501 and
    // -0.3 is unchanged. Checking from frame 0 shows that the settings are in force at once, with
    // no glide from the defaults.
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
    // The peaks are worked out from 0.9. First row: 0.4788 to 0.5012, from just above what
    // softness 100 gives up to the ceiling. Second: 0.9 * 0.251 = 0.226, not clipped. Third: 3.5
    // dB drives 0.9 to 1.347, so the ceiling of 0.891 remains. Fourth: tanh(0.9 / 0.501) * 0.501 =
    // 0.474. The third row also tries values joined by an equals sign and with units.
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
    // The file is an eight-byte length and then the document, so a 100-byte document makes 108
    // bytes and a first byte of 100. The check holds only while the document stays under 256
    // bytes.
    EXPECT_EQ(static_cast<unsigned char>(state[0]), state.size() - 8);  // little-endian length of a short document
    EXPECT_NE(state.find(R"("clip_amount":{"f32":-6.0})"), std::string::npos) << state;

    // No options are given, so the settings can only have come from the state.
    ASSERT_EQ(run({"in.wav", "-o", "b.wav", "--state", "s.clap"}).exit_code, 0);
    EXPECT_EQ(read_audio(dir / "b.wav").samples, read_audio(dir / "a.wav").samples);

    // The option replaces the saved -6 dB: a peak of 1.0 comes through at a 0 dB ceiling, where
    // the state alone would give 0.501.
    ASSERT_EQ(run({"in.wav", "-o", "c.wav", "--state", "s.clap", "--clip", "0"}).exit_code, 0);
    EXPECT_NEAR(read_audio(dir / "c.wav").peak(0), 1.0f, 1e-5f);
}

// The host-side path differs (events and a plain value against normalized values set on the
// controller), the plug-in's processing must not.
TEST_F(RenderTool, Vst3BundleRendersBitIdenticalToTheClapModule) {
    write_audio(dir / "in.wav", sines(44100, 22050, {2.5f, 0.7f}));
    // The block sizes try uneven splits of the 22050 frames: blocks of 97 leave a last one of 31,
    // blocks of 4096 one of 1570. Both formats have to agree on those short ends too.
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
    // The tool saves the same bytes whichever format it hosts, which is what lets either load the
    // other's file.
    EXPECT_EQ(file_bytes(dir / "s.vst3"), file_bytes(dir / "s.clap"));

    // Rendered without settings, so the result matches clap.wav only if the other format's state
    // was taken in full.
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
    // The last row feeds the tool's own parser: an explicit plus sign, minus infinity for the clip
    // amount, and blanks around a number and its percent sign. Its file is at 48 kHz, the rate the
    // instance is loaded with, so both ways through activation are covered.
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

    // No number, the unit in front, not a finite value, and the unit of another parameter: each
    // has to be refused and named in the message.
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
    // Only the beginning of the number is compared, so any peak from 11 up to just under 12
    // passes.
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
    // The extension decides the format, in upper case as well; a name without one takes the
    // input's. FLAC and AIFF are written with 24 bits even from the 16-bit input, WAV as 32-bit
    // float.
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

TEST_F(RenderTool, HelpNamesEveryOptionAndVersionPrintsTheVersion) {
    const ToolRun help = run({"--help"});
    ASSERT_EQ(help.exit_code, 0);
    for (const char* option : {"--gain", "--clip", "--softness", "--oversample", "--target-lufs", "--true-peak-ceiling",
                               "--delta", "--delta-dir", "--block", "--state", "--save-state", "--plugin", "--output",
                               "--jobs", "--json", "--help", "--version"}) {
        EXPECT_NE(help.output.find(option), std::string::npos) << option;
    }
    const ToolRun version = run({"--version"});
    EXPECT_EQ(version.exit_code, 0);
    // The whole output is compared, so nothing else may be printed with the version.
    EXPECT_EQ(version.output, "veltrane-render 0.0.2\n");
}

// A 7 kHz tone driven 11 dB into the hard clip at 48 kHz: the harmonics that the clipper makes
// above 24 kHz fold back as aliases, unless the plug-in runs at a higher rate.
TEST_F(RenderTool, OversamplingKeepsTheAliasesOfAHardClippedToneDown) {
    // The tone's level of -1 dB plus 12 dB of gain puts its peak at 3.55, 11 dB over the ceiling.
    // 60000 frames leave room around the one-second window measured below.
    write_audio(dir / "tone.wav", tones(48000, 60000, {{7000.0, amplitude(-1.0)}}, {1.0f, 1.0f}));
    struct Case {
        const char* factor;
        double at_least;
        double at_most;
    };
    // The run at 1x has a lower limit as well: aliases around -16 dBc must show, which proves that
    // the measurement finds them. For 8x and 16x, -200 is no real limit, and only the upper one
    // counts.
    const Case cases[] = {{"1", -17.0, -15.0}, {"8", -200.0, -58.0}, {"16", -200.0, -66.0}};
    for (const Case& c : cases) {
        const ToolRun result = run({"tone.wav", "-o", "out.wav", "--gain", "12", "--clip", "0", "--softness", "0",
                                    "--oversample", c.factor});
        ASSERT_EQ(result.exit_code, 0) << result.output;
        // The window runs from frame 6000 to 54000, clear of the onset and of the last 6000
        // frames, where the resamplers' filters see the edges of the signal.
        const double dbc = aliases_dbc(channel(read_audio(dir / "out.wav"), 0), 48000, 7000, 6000, 1);
        std::printf("aliases at %sx: %.1f dBc\n", c.factor, dbc);
        EXPECT_GE(dbc, c.at_least) << c.factor << "x";
        EXPECT_LE(dbc, c.at_most) << c.factor << "x";
    }
}

// A signal that never reaches the ceiling comes out as the input times the gain, sample for
// sample, at every oversampling and at a rate other than 48 kHz.
TEST_F(RenderTool, OversampledRendersLineUpWithTheirInput) {
    // The three peaks add up to at most 0.35, which 6 dB of gain raises to 0.70, under the ceiling
    // of 1.0. Nothing is clipped, so what differs from input times gain comes from the resamplers.
    // The 441-frame fade is 10 ms.
    const Audio input = tones(44100, 22050, {{100.0, 0.2}, {1000.0, 0.1}, {9000.0, 0.05}}, {1.0f, -0.5f}, 441);
    write_audio(dir / "in.wav", input);
    const double gain = std::pow(10.0, 6.0 / 20.0);
    for (const char* factor : {"2", "4", "8", "16"}) {
        const ToolRun result =
            run({"in.wav", "-o", "out.wav", "--gain", "6", "--softness", "0", "--oversample", factor});
        ASSERT_EQ(result.exit_code, 0) << result.output;
        const Audio output = read_audio(dir / "out.wav");
        ASSERT_EQ(output.frames(), input.frames()) << factor;
        double signal = 0.0;
        double error = 0.0;
        double worst = 0.0;
        for (std::size_t i = 0; i < input.samples.size(); ++i) {
            // Compared at the same index: a delay of one frame would turn the 9 kHz tone by 73
            // degrees and put the error far above the -90 dB allowed.
            const double expected = input.samples[i] * gain;
            signal += expected * expected;
            error += (output.samples[i] - expected) * (output.samples[i] - expected);
            worst = std::max(worst, std::fabs(output.samples[i] - expected));
        }
        // Energies take a factor of 10, amplitudes one of 20. 0.35 * gain is the highest peak the
        // driven input can have.
        const double error_db = 10.0 * std::log10(error / signal);
        const double worst_db = 20.0 * std::log10(worst / (0.35 * gain));
        std::printf("alignment at %sx: error %.1f dB, largest %.1f dB of the peak\n", factor, error_db, worst_db);
        EXPECT_LE(error_db, -90.0) << factor << "x";
        EXPECT_LE(worst_db, -90.0) << factor << "x";
    }
}

// Against ffmpeg's meter, an implementation of its own: a level that swells and falls (a
// loudness range), a mono file at 44.1 kHz, and a tone whose peaks fall between samples. ffmpeg's
// true peak is BS.1770's, and is set against ours of the same kind; the fine reading is set against
// the test's 16x reference. A tone that starts or stops at once rings when reconstructed, over
// its own peak: the one here fades in and out, so that its true peak is its own.
TEST_F(RenderTool, LoudnessAndPeaksAgreeWithFfmpeg) {
    if (run_command("command -v ffmpeg").exit_code != 0) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    Audio swell = tones(48000, 8 * 48000, {{1000.0, 1.0}}, {1.0f, 0.7f});
    for (std::size_t i = 0; i < swell.samples.size(); ++i) {
        // Integer division turns the index into a frame, so both channels of a frame get the same
        // gain. The level moves between -28 and -12 dB over 7 seconds, which gives the loudness
        // range something to measure.
        const double seconds = static_cast<double>(i / 2) / 48000.0;
        swell.samples[i] *= amplitude(-20.0 + 8.0 * std::sin(2.0 * std::numbers::pi * seconds / 7.0));
    }
    write_audio(dir / "swell.wav", swell);
    write_audio(dir / "mono.wav", tones(44100, 4 * 44100, {{997.0, 0.4}, {5000.0, 0.3}}, {1.0f}));
    // Six samples a cycle, offset by 0.7 radians: the highest sample lies at sin(1.747) = 0.984 of
    // the peak, so the sample peak is 0.886 where the true peak is 0.9.
    write_audio(dir / "between.wav", tones(48000, 4 * 48000, {{8000.0, 0.9, 0.7}}, {1.0f, 1.0f}, 4800));
    for (const char* input : {"swell.wav", "mono.wav", "between.wav"}) {
        const JsonRun result = run_json({input, "-o", "out.wav", "--gain", "3", "--clip", "-3"});
        ASSERT_EQ(result.exit_code, 0) << result.errors;
        const nlohmann::json& file = result.document["files"][0];
        // Both the file read and the file written are checked, each against what ffmpeg and the
        // resampler find in that same file.
        for (const auto& [levels, path] : {std::pair{file["input_levels"], dir / input},
                                           std::pair{file["output_levels"], dir / "out.wav"}}) {
            const FfmpegLevels expected = ffmpeg_levels(path);
            const double reference = reference_true_peak_dbtp(read_audio(path));
            const std::string label = path.filename().string() + " from " + input;
            std::printf("%s: I %.2f/%.1f LUFS, LRA %.2f/%.1f LU, peak %.2f/%.1f dBFS, BS.1770 true peak %.2f/%.1f "
                        "dBTP, true peak %.3f/%.3f dBTP\n",
                        label.c_str(), levels["integrated_lufs"].get<double>(), expected.integrated_lufs,
                        levels["loudness_range_lu"].get<double>(), expected.range_lu,
                        levels["sample_peak_dbfs"].get<double>(), expected.sample_peak_dbfs,
                        levels["true_peak_bs1770_dbtp"].get<double>(), expected.true_peak_dbtp,
                        levels["true_peak_dbtp"].get<double>(), reference);
            // ffmpeg rounds to 0.1, so 0.05 of the allowance goes to its rounding.
            EXPECT_NEAR(levels["integrated_lufs"].get<double>(), expected.integrated_lufs, 0.1 + 0.05) << label;
            EXPECT_NEAR(levels["loudness_range_lu"].get<double>(), expected.range_lu, 0.1 + 0.05) << label;
            EXPECT_NEAR(levels["sample_peak_dbfs"].get<double>(), expected.sample_peak_dbfs, 0.2 + 0.05) << label;
            EXPECT_NEAR(levels["true_peak_bs1770_dbtp"].get<double>(), expected.true_peak_dbtp, 0.2 + 0.05) << label;
            EXPECT_NEAR(levels["true_peak_dbtp"].get<double>(), reference, 0.05) << label;
            // A true peak below the sample peak would be a contradiction, as the samples lie on
            // the waveform.
            EXPECT_GE(levels["true_peak_dbtp"].get<double>(), levels["sample_peak_dbfs"].get<double>()) << label;
        }
        if (input == std::string("between.wav")) {
            // 0.9 is -0.92 dBTP, while the samples alone reach only about -1.05 dBFS; the
            // allowance of 0.02 dB tells the two apart.
            EXPECT_NEAR(file["input_levels"]["true_peak_dbtp"].get<double>(), 20.0 * std::log10(0.9), 0.02);
        }
    }
}

TEST_F(RenderTool, LoudnessTargetIsReachedOrClearlyOutOfReach) {
    Audio input = tones(48000, 3 * 48000, {{220.0, 0.3}, {3000.0, 0.1}}, {1.0f, 0.8f});
    for (std::size_t i = 0; i < input.samples.size(); ++i) {
        // A slow swing between 0.2 and 1.8 times the level, about every 0.59 seconds, so the
        // clipper takes more at some moments than at others and loudness does not rise dB for dB
        // with the gain.
        input.samples[i] *= static_cast<float>(1.0 + 0.8 * std::sin(static_cast<double>(i) / 9000.0));
    }
    write_audio(dir / "in.wav", input);

    const JsonRun reached = run_json({"in.wav", "-o", "loud.wav", "--target-lufs", "-9", "--clip", "-3",
                                      "--softness", "30"});
    ASSERT_EQ(reached.exit_code, 0) << reached.errors;
    const nlohmann::json& file = reached.document["files"][0];
    EXPECT_NEAR(file["output_levels"]["integrated_lufs"].get<double>(), -9.0, 0.1) << file.dump(2);
    EXPECT_TRUE(file["target"]["reached"].get<bool>());
    EXPECT_LE(file["target"]["renders"].get<int>(), 6);
    std::printf("target -9 LUFS: gain %.2f dB after %d renders\n", file["gain_db"].get<double>(),
                file["target"]["renders"].get<int>());
    // The file kept is the render at the gain reported.
    char gain[32];
    // Four decimals of the reported gain must be enough to give the same samples again, since the
    // two files are compared exactly.
    std::snprintf(gain, sizeof gain, "%.4f", file["gain_db"].get<double>());
    const ToolRun again = run({"in.wav", "-o", "again.wav", "--clip", "-3", "--softness", "30", "--gain", gain});
    ASSERT_EQ(again.exit_code, 0) << again.output;
    EXPECT_EQ(first_difference(read_audio(dir / "again.wav"), read_audio(dir / "loud.wav")), std::nullopt);

    // Samples held to 0.251 cannot carry -2 LUFS however high the gain. The run counts as failed,
    // with exit code 1, yet the file is still written.
    const ToolRun beyond = run({"in.wav", "-o", "beyond.wav", "--target-lufs", "-2", "--clip", "-12"});
    EXPECT_EQ(beyond.exit_code, 1) << beyond.output;
    EXPECT_NE(beyond.output.find("target       -2.0 LUFS: NOT reached"), std::string::npos) << beyond.output;
    EXPECT_NE(beyond.output.find("in.wav: the output cannot reach -2 LUFS under the ceiling"), std::string::npos)
        << beyond.output;
    EXPECT_TRUE(fs::exists(dir / "beyond.wav"));
}

// The classic cases of a true-peak ceiling: driven pink noise, hits that start at full level,
// and a sine at a quarter of the rate whose samples all fall 45 degrees off its peaks (hard
// clipped, it stays that sine: its true peak is 3 dB over its samples). Each must hold -1 dBTP by
// the test's own 16x reference and by ffmpeg's meter, with the reading reported close to the
// reference, and the loudness given up as a render without the ceiling shows it.
TEST_F(RenderTool, TruePeakCeilingHoldsByEveryMeterAndReportsTheLoudnessGivenUp) {
    if (run_command("command -v ffmpeg").exit_code != 0) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    struct Signal {
        const char* name;
        Audio audio;
        std::vector<std::string> options;
    };
    // Four samples a cycle, at 45, 135, 225 and 315 degrees, all 0.501 in size. The 9 dB of gain
    // takes them to 1.41, the clip at 0 dB to 1.0, and the waveform through them peaks at 1.41, or
    // +3 dBTP.
    Audio sine = tones(44100, 44100, {{11025.0, amplitude(-3.0), std::numbers::pi / 4.0}}, {1.0f, 1.0f}, 2205);
    const Signal signals[] = {
        {"pink-44.wav", pink_noise(44100, 44100, -20.0), {"--gain", "12", "--clip", "-1", "--softness", "0"}},
        {"pink-48.wav", pink_noise(48000, 48000, -20.0), {"--gain", "12", "--clip", "-1", "--softness", "0"}},
        {"drums-44.wav", drums(44100, 44100), {"--gain", "9", "--clip", "0", "--softness", "20"}},
        {"drums-48.wav", drums(48000, 48000), {"--gain", "9", "--clip", "0", "--softness", "20"}},
        {"sine-44.wav", sine, {"--gain", "9", "--clip", "0", "--softness", "0"}},
    };
    for (const Signal& signal : signals) {
        write_audio(dir / signal.name, signal.audio);
        for (const char* factor : {"1", "4", "8"}) {
            const std::string label = std::string(signal.name) + " at " + factor + "x";
            std::vector<std::string> open = {signal.name, "-o", "open.wav", "--oversample", factor};
            open.insert(open.end(), signal.options.begin(), signal.options.end());
            // The two runs differ only in the file written and the true-peak ceiling. Entry 2 is
            // the name after "-o", so the order of the list above matters.
            std::vector<std::string> held = open;
            held[2] = "held.wav";
            held.insert(held.end(), {"--true-peak-ceiling", "-1"});
            const JsonRun without = run_json(open);
            const JsonRun with = run_json(held);
            ASSERT_EQ(without.exit_code, 0) << label << without.errors;
            ASSERT_EQ(with.exit_code, 0) << label << with.errors;
            const nlohmann::json& file = with.document["files"][0];
            const nlohmann::json& ceiling = file["true_peak_ceiling"];
            const double reported = file["output_levels"]["true_peak_dbtp"].get<double>();
            const double reference = reference_true_peak_dbtp(read_audio(dir / "held.wav"));
            const double ffmpeg = ffmpeg_levels(dir / "held.wav").true_peak_dbtp;
            const double open_reference = reference_true_peak_dbtp(read_audio(dir / "open.wav"));
            // What the ceiling costs, measured here from two separate runs; the tool must report
            // the same figure by itself.
            const double given_up = without.document["files"][0]["output_levels"]["integrated_lufs"].get<double>() -
                                    file["output_levels"]["integrated_lufs"].get<double>();
            std::printf("%-18s clip %6.2f dB: true peak %6.2f -> %6.3f dBTP (reference %6.3f, ffmpeg %4.1f, BS.1770 "
                        "%6.2f), %.2f LU given up, %d renders\n",
                        label.c_str(), ceiling["clip_amount_db"].get<double>(), open_reference, reported, reference,
                        ffmpeg, file["output_levels"]["true_peak_bs1770_dbtp"].get<double>(),
                        ceiling["loudness_given_up_lu"].get<double>(), ceiling["renders"].get<int>());
            EXPECT_TRUE(ceiling["held"].get<bool>()) << label;
            EXPECT_LE(reference, -1.0) << label;
            EXPECT_LE(ffmpeg, -1.0 + 0.05) << label << ": within ffmpeg's rounding to 0.1";
            EXPECT_NEAR(reported, reference, 0.05) << label;
            EXPECT_LE(reported, -1.0) << label;
            // The margin is the distance left under the ceiling: a reading of -1.04 dBTP gives
            // 0.04. It may not exceed 0.1, or more loudness was given up than the ceiling asked
            // for.
            EXPECT_NEAR(ceiling["margin_db"].get<double>(), -1.0 - reported, 1e-9) << label;
            EXPECT_LE(ceiling["margin_db"].get<double>(), 0.1) << label << ": held with little to spare";
            EXPECT_NEAR(ceiling["loudness_given_up_lu"].get<double>(), given_up, 1e-6) << label;
            // The true peak is brought down by lowering the clip amount, so the one used is at
            // most the one asked for.
            EXPECT_LE(ceiling["clip_amount_db"].get<double>(), file["settings"]["clip_amount_db"].get<double>());
        }
    }
}

TEST_F(RenderTool, LoudnessTargetUnderATruePeakCeilingIsMetOrSaysWhichIsOutOfReach) {
    write_audio(dir / "pink.wav", pink_noise(44100, 2 * 44100, -20.0));
    const std::vector<std::string> driven = {"--gain", "12", "--clip", "-1", "--softness", "0"};
    struct Case {
        double target;
        double ceiling;
        int exit_code;
        std::string message;  // on standard error
    };
    // The first pair can be met, the second asks for more loudness than its ceiling allows, and
    // the third sets a ceiling too low to be held. The message must say which of the two failed.
    const Case cases[] = {
        {-9.0, -1.0, 0, ""},
        {-1.0, -1.0, 1, "pink.wav: the output cannot reach -1 LUFS under a true-peak ceiling of -1 dBTP: "},
        {-30.0, -40.0, 1, "pink.wav: the output's true peak cannot be held at -40 dBTP: "},
    };
    for (const Case& c : cases) {
        const std::string label = "target " + std::to_string(c.target) + ", ceiling " + std::to_string(c.ceiling);
        std::vector<std::string> arguments = {"pink.wav", "-o", "out.wav", "--target-lufs", std::to_string(c.target),
                                              "--true-peak-ceiling", std::to_string(c.ceiling)};
        arguments.insert(arguments.end(), driven.begin(), driven.end());
        const JsonRun result = run_json(arguments);
        EXPECT_EQ(result.exit_code, c.exit_code) << label << result.errors;
        const nlohmann::json& file = result.document["files"][0];
        const double loudness = file["output_levels"]["integrated_lufs"].get<double>();
        const double reference = reference_true_peak_dbtp(read_audio(dir / "out.wav"));
        std::printf("%s: gain %.2f dB, clip %.2f dB, %.2f LUFS, %.3f dBTP, %d renders\n%s", label.c_str(),
                    file["gain_db"].get<double>(), file["true_peak_ceiling"]["clip_amount_db"].get<double>(), loudness,
                    reference, file["target"]["renders"].get<int>(), result.errors.c_str());
        if (c.exit_code == 0) {
            EXPECT_TRUE(file["target"]["reached"].get<bool>()) << label;
            EXPECT_TRUE(file["true_peak_ceiling"]["held"].get<bool>()) << label;
            EXPECT_NEAR(loudness, c.target, 0.1) << label;
            EXPECT_LE(reference, c.ceiling) << label;
            EXPECT_EQ(result.errors, "") << label;
        } else {
            EXPECT_NE(result.errors.find(c.message), std::string::npos) << label << "\n" << result.errors;
            EXPECT_NE(result.errors.find("; the closest render was kept"), std::string::npos) << result.errors;
            EXPECT_FALSE(result.document["succeeded"].get<bool>()) << label;
        }
        // The render kept is the one reported, and holds the ceiling wherever that can be held.
        EXPECT_NEAR(file["output_levels"]["true_peak_dbtp"].get<double>(), reference, 0.05) << label;
        // Giving up on the loudness does not excuse the ceiling: where it is reported as held, the
        // reference has to agree.
        if (file["true_peak_ceiling"]["held"].get<bool>()) {
            EXPECT_LE(reference, c.ceiling) << label;
        }
    }
}

// What the clipper took away, added back to the output, gives the driven input: at 1x, through
// the resamplers of an oversampled render, in mono, and from the render a search kept.
TEST_F(RenderTool, DeltaAddedToTheOutputGivesTheDrivenInput) {
    write_audio(dir / "pink.wav", pink_noise(44100, 44100, -20.0));
    const Audio stereo = pink_noise(48000, 24000, -16.0);
    Audio mono = stereo;
    mono.channels = 1;
    mono.samples.clear();
    for (std::size_t i = 0; i < stereo.samples.size(); i += 2) {
        mono.samples.push_back(stereo.samples[i]);
    }
    write_audio(dir / "mono.wav", mono);
    struct Case {
        const char* input;
        std::vector<std::string> options;
        float ceiling = 0.0f;  // hard clipped at 1x: under it, nothing was taken away
    };
    const Case cases[] = {
        // A gain finer than its displayed 0.01 dB: the delta drives the input as the plug-in did.
        {"pink.wav", {"--gain", "11.996", "--clip", "-1", "--softness", "0"}, amplitude(-1.0)},
        {"pink.wav", {"--gain", "6.5", "--clip", "-3", "--softness", "40", "--oversample", "4"}},
        {"mono.wav", {"--gain", "3", "--clip", "-6", "--oversample", "8"}},
        {"pink.wav", {"--clip", "-2", "--target-lufs", "-10", "--true-peak-ceiling", "-1.5"}},
    };
    for (const Case& c : cases) {
        const std::string label = std::string(c.input) + " " + ::testing::PrintToString(c.options);
        std::vector<std::string> arguments = {c.input, "-o", "out.wav", "--delta", "delta.wav"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const JsonRun result = run_json(arguments);
        ASSERT_EQ(result.exit_code, 0) << label << result.errors;
        const nlohmann::json& file = result.document["files"][0];
        const Audio input = read_audio(dir / c.input);
        const Audio output = read_audio(dir / "out.wav");
        const Audio delta = read_audio(dir / "delta.wav");
        ASSERT_EQ(delta.channels, input.channels) << label;
        ASSERT_EQ(delta.sample_rate, output.sample_rate) << label;
        ASSERT_EQ(delta.samples.size(), input.samples.size()) << label;
        // The gain is read from the report, because with a loudness target the search chooses it;
        // for the first case it has to carry 11.996 in full.
        const double gain = std::pow(10.0, file["gain_db"].get<double>() / 20.0);
        double worst = 0.0;
        float delta_peak = 0.0f;
        for (std::size_t i = 0; i < input.samples.size(); ++i) {
            // The clipper's output plus what it removed must equal input times gain. For an input
            // driven to 1.5 under a hard ceiling of 0.891 the output is 0.891, the delta 0.609,
            // and the sum 1.5.
            worst = std::max(worst, std::fabs(delta.samples[i] + output.samples[i] - input.samples[i] * gain));
            delta_peak = std::max(delta_peak, std::fabs(delta.samples[i]));
            // Skipped where `ceiling` is 0, as no magnitude is below 0. In the first case the
            // limit is 0.99 * 0.891 = 0.882; the 1 % keeps samples right at the ceiling out.
            if (std::fabs(input.samples[i] * gain) < 0.99 * c.ceiling) {
                ASSERT_LE(std::fabs(delta.samples[i]), 1e-6f) << label << ", sample " << i;
            }
        }
        std::printf("%s: delta peak %.2f dBFS, %.1f LUFS; delta + output off the driven input by %.1f dB at most\n",
                    label.c_str(), 20.0 * std::log10(delta_peak), file["delta"]["integrated_lufs"].get<double>(),
                    20.0 * std::log10(std::max(worst, 1e-30)));
        // -120 dB is a difference of one millionth of full scale. The floor of 1e-30 keeps the
        // logarithm finite should the sum match exactly.
        EXPECT_LE(20.0 * std::log10(std::max(worst, 1e-30)), -120.0) << label;
        EXPECT_GT(delta_peak, 0.01f) << label << ": the clipper took something away";
        EXPECT_NEAR(file["delta"]["sample_peak_dbfs"].get<double>(), 20.0 * std::log10(delta_peak), 1e-4) << label;
        EXPECT_EQ(file["delta"]["output"], (dir / "delta.wav").string()) << label;
    }
    // The delta's format comes from its own name: FLAC here next to a WAV output.
    const ToolRun summary = run({"pink.wav", "-o", "out.wav", "--delta", "delta.flac", "--gain", "12"});
    ASSERT_EQ(summary.exit_code, 0) << summary.output;
    EXPECT_NE(summary.output.find("delta        peak "), std::string::npos) << summary.output;
    EXPECT_EQ(read_audio(dir / "delta.flac").format, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
}

// White Gaussian noise driven 6 dB into a hard clip at 0 dBFS: the samples beyond two standard
// deviations, about 4.6 %, are clipped, and oversampled about as many of the plug-in's. The
// resamplers' band limit moves nearly every sample of such noise by more than the meter's margin,
// which is no clipping.
TEST_F(RenderTool, ClippedShareReadsTheSameOversampled) {
    Audio noise;
    noise.sample_rate = 48000;
    noise.channels = 2;
    std::mt19937 rng(7);
    // A deviation of 0.25 doubled by 6.02 dB is 0.5, which puts the ceiling of 1.0 at two
    // deviations. A normal distribution has 4.55 % of its values beyond that, the 0.0455 expected
    // at 1x.
    std::normal_distribution<float> level(0.0f, 0.25f);
    for (int i = 0; i < 2 * 48000; ++i) {
        noise.samples.push_back(level(rng));
    }
    write_audio(dir / "noise.wav", noise);
    std::optional<double> at_1x;
    for (const char* factor : {"1", "4", "16"}) {
        const JsonRun result = run_json(
            {"noise.wav", "-o", "out.wav", "--gain", "6.02", "--clip", "0", "--softness", "0", "--oversample", factor});
        ASSERT_EQ(result.exit_code, 0) << result.errors;
        const double share = result.document["files"][0]["clipped_share"].get<double>();
        std::printf("clipped at %sx: %.2f %%\n", factor, 100.0 * share);
        // The first factor has to be "1": its share is the yardstick for the others.
        if (!at_1x) {
            at_1x = share;
            EXPECT_NEAR(share, 0.0455, 0.003);
        }
        // Band-limited by the resampler, the noise the plug-in meets is a little quieter.
        EXPECT_NEAR(share, *at_1x, 0.006) << factor << "x";
    }
}

TEST_F(RenderTool, BatchHoldsTheCeilingAndWritesEachDeltaInItsDirectory) {
    write_audio(dir / "a.wav", pink_noise(48000, 24000, -18.0));
    write_audio(dir / "b.wav", drums(44100, 22050));
    // The same base names are used in both directories, so the deltas need one of their own. Two
    // jobs may render at the same time, and a.wav and b.wav differ in rate and length.
    const JsonRun batch = run_json({"a.wav", "b.wav", "-o", "out/", "--delta-dir", "deltas", "-j", "2", "--gain", "10",
                                    "--true-peak-ceiling", "-2", "--oversample", "4"});
    ASSERT_EQ(batch.exit_code, 0) << batch.errors;
    const nlohmann::json& files = batch.document["files"];
    ASSERT_EQ(files.size(), 2u);
    // Files are listed in the order given, whichever render finishes first.
    for (std::size_t i = 0; i < 2; ++i) {
        const std::string name = i == 0 ? "a.wav" : "b.wav";
        EXPECT_TRUE(files[i]["true_peak_ceiling"]["held"].get<bool>()) << name;
        EXPECT_LE(reference_true_peak_dbtp(read_audio(dir / "out" / name)), -2.0) << name;
        EXPECT_EQ(files[i]["delta"]["output"], (dir / "deltas" / name).string());
        EXPECT_EQ(read_audio(dir / "deltas" / name).frames(), read_audio(dir / name).frames()) << name;
    }
}

TEST_F(RenderTool, BatchRendersEachFileAsIfAloneAndReportsFailuresApart) {
    write_audio(dir / "a.wav", sines(48000, 9600, {1.5f, 0.5f}));
    Audio mono = sines(44100, 8820, {0.9f});
    mono.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
    write_audio(dir / "b.flac", mono);
    std::ofstream(dir / "junk.wav") << "not audio";

    // The unreadable file stands between two good ones, so its failure has to leave both the
    // render before it and the one after it alone.
    const JsonRun batch = run_json({"a.wav", "junk.wav", "b.flac", "-o", "out/", "-j", "2", "--clip", "-6",
                                    "--oversample", "2"});
    EXPECT_EQ(batch.exit_code, 1);
    // rfind from position 0 can match only at the start, so this asks whether the text begins with
    // the message.
    EXPECT_EQ(batch.errors.rfind("veltrane-render: cannot read junk.wav", 0), 0u) << batch.errors;
    EXPECT_EQ(std::count(batch.errors.begin(), batch.errors.end(), '\n'), 1) << batch.errors;
    const nlohmann::json& files = batch.document["files"];
    ASSERT_EQ(files.size(), 3u);
    EXPECT_FALSE(batch.document["succeeded"].get<bool>());
    EXPECT_TRUE(files[1].contains("error"));
    for (const int index : {0, 2}) {
        EXPECT_EQ(files[index]["oversample"], 2);
        EXPECT_EQ(files[index]["settings"]["clip_amount_db"], -6.0);
        // A ceiling of -6 dB with 1 dB of room for what the waveform does between samples.
        EXPECT_LT(files[index]["output_levels"]["true_peak_dbtp"].get<double>(), -5.0);
    }
    EXPECT_FALSE(fs::exists(dir / "out" / "junk.wav"));

    for (const char* name : {"a.wav", "b.flac"}) {
        const std::string alone = std::string("alone-") + name;
        ASSERT_EQ(run({name, "-o", alone, "--clip", "-6", "--oversample", "2"}).exit_code, 0);
        // Compared as bytes, headers included, so nothing that varies between runs, such as a
        // time, may get into a file.
        EXPECT_EQ(file_bytes(dir / "out" / name), file_bytes(dir / alone)) << name;
    }
}

TEST_F(RenderTool, RefusesBadInputsWithAMessageAndWritesNothing) {
    write_audio(dir / "in.wav", sines(48000, 4800, {0.5f, 0.5f}));
    write_audio(dir / "three.wav", sines(48000, 480, {0.5f, 0.5f, 0.5f}));
    std::ofstream(dir / "junk.wav") << "not audio";
    // A length of 5, little-endian in eight bytes, then five letters: the frame is right and the
    // content is not. The explicit size of 8 is needed because the literal holds zero bytes, at
    // which the string would otherwise end.
    std::ofstream(dir / "framed-junk.state") << std::string("\x05\0\0\0\0\0\0\0", 8) << "hello";
    // One bundle has its folder for this architecture but no library in it, the other a library
    // that is only text, so the search and the loading fail separately.
    fs::create_directories(dir / "empty.vst3" / "Contents" / VELTRANE_VST3_ARCHITECTURE);
    fs::create_directories(dir / "broken.vst3" / "Contents" / VELTRANE_VST3_ARCHITECTURE);
    std::ofstream(dir / "broken.vst3" / "Contents" / VELTRANE_VST3_ARCHITECTURE / "broken.so") << "not a library";
    // Taken after the last test file is made; anything a refused run leaves behind, a new
    // directory included, then shows as a difference.
    const std::vector<std::string> files = listing();
    const std::string input_bytes = file_bytes(dir / "in.wav");

    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    // Rows pair arguments with a part of the message expected. Some spell the same file in two
    // ways, as in.wav and ./sub/../in.wav, so paths have to be resolved before they are compared.
    // `sub` does not exist, so that resolution cannot depend on the directory being there. The
    // block sizes 0 and 65537 lie outside the range accepted.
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
        {{"in.wav", "other.wav", "-o", "out.wav"}, "with several inputs, -o names a directory"},
        {{"in.wav", "./in.wav", "-o", "sub/"}, "two inputs would both be written to sub/in.wav"},
        {{"in.wav", "--oversample", "3"}, "--oversample wants 1, 2, 4, 8 or 16, not '3'"},
        {{"in.wav", "--target-lufs", "loud"}, "--target-lufs wants a loudness from -70 to 0 LUFS"},
        {{"in.wav", "-j", "0"}, "--jobs wants a number of parallel renders from 1 to 256"},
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
        {{"in.wav", "--true-peak-ceiling", "1"}, "--true-peak-ceiling wants a true peak from -60 to 0 dBTP"},
        {{"in.wav", "--true-peak-ceiling", "-1dB"}, "--true-peak-ceiling wants a true peak from -60 to 0 dBTP"},
        {{"in.wav", "other.wav", "-o", "sub/", "--delta", "d.wav"}, "with several inputs, --delta-dir names"},
        {{"in.wav", "-o", "out.wav", "--delta", "out.wav"}, "a delta would be written over another output: out.wav"},
        {{"in.wav", "-o", "out.wav", "--delta", "in.wav"},
         "refusing to overwrite the input file in.wav; choose another delta"},
        {{"in.wav", "-o", "out.wav", "--delta", "d.mp3"}, "cannot write .mp3 files"},
        {{"in.wav", "-o", "out.wav", "--delta", "d.wav", "--delta-dir", "deltas"}, "give one of them"},
    };
    for (const Case& c : cases) {
        const ToolRun result = run(c.arguments);
        EXPECT_NE(result.exit_code, 0) << c.message;
        EXPECT_NE(result.output.find(c.message), std::string::npos) << "expected: " << c.message << "\ngot: " << result.output;
        EXPECT_EQ(listing(), files) << c.message;
    }
    // listing() compares names only, so the input's content is checked apart: an overwrite in
    // place would keep the name.
    EXPECT_EQ(file_bytes(dir / "in.wav"), input_bytes);
}

} // namespace
} // namespace veltrane

#endif
