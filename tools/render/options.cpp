/*
 * Turns the command line into a RenderOptions, or throws UsageError with a message for the user.
 * The arguments are first rewritten so that each valued option carries its value, then CLI11 sorts
 * them into fields, and last the numeric options are checked against their ranges. Gain, clip and
 * softness stay text, since the plug-in parses them. Inputs are gathered in this order: CLI11's
 * positionals, the extras it could not match, and whatever followed "--".
 */
#include "options.h"

#include "render_error.h"

#include <CLI/CLI.hpp>

#include <array>
#include <charconv>
#include <cmath>
#include <string_view>

namespace veltrane::render {
namespace {

// Also written out in parse_block's message and in usage_text, which do not follow the constant:
// change all three together.
constexpr std::uint32_t max_block = 65536;
// The message in parse_jobs repeats this figure as text.
constexpr unsigned max_jobs = 256;

// The options that take a value, and their short names.
constexpr std::array<std::string_view, 14> valued = {
    "--gain",   "--clip",       "--softness",    "--block",       "--state",
    "--save-state", "--plugin", "--output",      "--oversample",  "--target-lufs",
    "--jobs",   "--true-peak-ceiling", "--delta", "--delta-dir"};

// Joining needs the long form, because "--output=x" is a spelling CLI11 splits at the equals sign.
// Only an exact "-o" or "-j" is translated; "-j4" has its value attached already and is passed on
// as typed.
std::string long_name(const std::string& argument) {
    if (argument == "-o") {
        return "--output";
    }
    if (argument == "-j") {
        return "--jobs";
    }
    return argument;
}

// Looks at long names only, so long_name has to come first. A new option with a value must be
// listed in `valued` as well as added to the CLI::App, or a value such as "-6" will be taken for
// an option.
bool takes_value(const std::string& name) {
    for (const std::string_view option : valued) {
        if (name == option) {
            return true;
        }
    }
    return false;
}

// Values may start with a minus sign ("--gain -6", "--clip -inf"), which CLI11 would take for
// options of their own: every valued option is joined with its value into "--name=value" first.
// What follows "--" are inputs, whatever they look like, and stay out of CLI11's sight.
std::vector<std::string> joined_values(const std::vector<std::string>& arguments, std::vector<std::string>& inputs) {
    std::vector<std::string> joined;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "--") {
            // The + 1 leaves out the "--" itself. Without a "--" the caller's list stays as it
            // was.
            inputs.assign(arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1, arguments.end());
            break;
        }
        const std::string name = long_name(arguments[i]);
        // Flags and inputs pass through unchanged, and so does "--gain=-6": with its value
        // attached it equals no name in the list.
        if (!takes_value(name)) {
            joined.push_back(arguments[i]);
            continue;
        }
        if (i + 1 >= arguments.size()) {
            // Names the option as the user typed it, so "-o" is not reported as "--output".
            throw UsageError(arguments[i] + " needs a value");
        }
        // The increment steps over the value, so it is never examined as an argument itself: "-o
        // -x" becomes "--output=-x", and even a "--" right after a valued option is its value, not
        // the end of the options.
        joined.push_back(name + "=" + arguments[++i]);
    }
    return joined;
}

// True only when the entire text is one number that fits the type. std::from_chars skips no spaces
// and takes no plus sign, and for an unsigned type no minus sign either; it stops at the first
// character that does not belong, so "12a" leaves stop short of end and fails. Empty and
// overflowing texts come back as an error.
template <typename Number>
bool parse_whole(const std::string& text, Number& value) {
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && stop == end;
}

// Zero must not get through: a block is the number of frames per process call, and a pass would
// never advance with none.
std::uint32_t parse_block(const std::string& text) {
    std::uint32_t value = 0;
    if (!parse_whole(text, value) || value < 1 || value > max_block) {
        throw UsageError("--block wants a whole number of frames from 1 to 65536, not '" + text + "'");
    }
    return value;
}

unsigned parse_oversample(const std::string& text) {
    unsigned value = 0;
    if (!parse_whole(text, value) || (value != 1 && value != 2 && value != 4 && value != 8 && value != 16)) {
        throw UsageError("--oversample wants 1, 2, 4, 8 or 16, not '" + text + "'");
    }
    return value;
}

unsigned parse_jobs(const std::string& text) {
    unsigned value = 0;
    if (!parse_whole(text, value) || value < 1 || value > max_jobs) {
        throw UsageError("--jobs wants a number of parallel renders from 1 to 256, not '" + text + "'");
    }
    return value;
}

// A level in dB from `lowest` to 0, or the usage error that `wanted` describes.
double parse_level(const std::string& text, double lowest, const std::string& wanted) {
    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // Written as a negated range so that NaN is refused too: std::from_chars accepts "nan", and
    // every comparison with it is false. "-inf" parses as well, but falls below any finite
    // `lowest`.
    if (error != std::errc() || stop != end || !(value >= lowest && value <= 0.0)) {
        throw UsageError(wanted + ", not '" + text + "'");
    }
    return value;
}

} // namespace

// Only fills in the options: help and version are set as flags for the caller to act on. They do
// not suppress the checks, so "--help --block 0" still throws.
RenderOptions parse_options(const std::vector<std::string>& arguments) {
    RenderOptions options;
    // Received as text rather than numbers, so that the parse functions above decide the range and
    // word the error. An option that was not given stays empty, and the default in RenderOptions
    // stands.
    std::optional<std::string> block, oversample, target, ceiling, jobs;
    std::vector<std::string> inputs;
    std::vector<std::string> after_options;

    CLI::App app("veltrane-render", "veltrane-render");
    // Removes CLI11's built-in help option, which would otherwise clash with the "-h,--help" flag
    // added below.
    app.set_help_flag();  // usage_text is the help
    // Unmatched arguments are collected instead of raising an error, so the loop over
    // app.remaining() can word the message itself.
    app.allow_extras();
    app.add_flag("-h,--help", options.help);
    app.add_flag("--version", options.version);
    app.add_flag("--json", options.json);
    app.add_option("--gain", options.gain);
    app.add_option("--clip", options.clip);
    app.add_option("--softness", options.softness);
    app.add_option("--block", block);
    app.add_option("--oversample", oversample);
    app.add_option("--target-lufs", target);
    app.add_option("--true-peak-ceiling", ceiling);
    app.add_option("--delta", options.delta);
    app.add_option("--delta-dir", options.delta_dir);
    app.add_option("-j,--jobs", jobs);
    app.add_option("--state", options.state);
    app.add_option("--save-state", options.save_state);
    app.add_option("--plugin", options.plugin);
    app.add_option("-o,--output", options.output);
    app.add_option("inputs", inputs);
    // As before CLI11, the last of a repeated option counts: a script's default can be overridden.
    for (CLI::Option* option : app.get_options()) {
        // The positional is left out because it has to collect all inputs; taking the last would
        // keep only one of them.
        if (option->get_positional() == false) {
            option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
        }
    }

    // Still in the order typed at this point; the next line reverses it.
    std::vector<std::string> reversed = joined_values(arguments, after_options);
    std::reverse(reversed.begin(), reversed.end());  // CLI11 takes its arguments last first
    try {
        app.parse(reversed);
    } catch (const CLI::ParseError& error) {
        // Turns CLI11's own exception type into the one that this function promises its callers.
        throw UsageError(error.what());
    }
    for (const std::string& extra : app.remaining()) {
        // A lone "-" names a file; anything else that looks like an option is not one of ours.
        if (extra.size() > 1 && extra[0] == '-') {
            // Cut at the equals sign, so "--gian=-6" is reported as '--gian'. Without one, find
            // returns npos and substr keeps the whole text.
            throw UsageError("unknown option '" + extra.substr(0, extra.find('=')) + "'");
        }
        inputs.push_back(extra);
    }
    // Added after the check for unknown options, so a file called "-x.wav" can be named after
    // "--".
    inputs.insert(inputs.end(), after_options.begin(), after_options.end());
    // The values are checked in this fixed order, not in the order typed, and the first bad one
    // throws: with both "--jobs 0" and "--block 0" the message is about --block.
    if (block) {
        options.block = parse_block(*block);
    }
    if (oversample) {
        options.oversample = parse_oversample(*oversample);
    }
    if (target) {
        options.target_lufs = parse_level(*target, -70.0, "--target-lufs wants a loudness from -70 to 0 LUFS, e.g. -14");
    }
    if (ceiling) {
        options.true_peak_ceiling =
            parse_level(*ceiling, -60.0, "--true-peak-ceiling wants a true peak from -60 to 0 dBTP, e.g. -1");
    }
    if (jobs) {
        options.jobs = parse_jobs(*jobs);
    }
    // Refused however many inputs there are, since both settings say where a delta goes.
    if (options.delta && options.delta_dir) {
        throw UsageError("--delta names one file and --delta-dir a directory for several: give one of them");
    }
    options.inputs.assign(inputs.begin(), inputs.end());
    return options;
}

// The ranges and defaults here are plain text. They have to be kept in step by hand with the parse
// functions and with the initial values in RenderOptions, such as 512 for the block.
std::string usage_text() {
    return R"(Usage: veltrane-render [options] [INPUT...]

Renders audio files (WAV, FLAC, AIFF; mono or stereo) through the Veltrane
plug-in, as CLAP, VST3 or LV2, and prints a short summary of each: peaks,
loudness and true peak of input and output, and the share of clipped samples.
The true peak is read from the signal resampled to 8 times its rate (libsoxr),
finer than the 4x of ITU-R BS.1770, and never below the sample peak.
Without INPUT it renders a built-in demo signal (4 s of a 110 Hz sine rising
from -24 to +12 dBFS). Several inputs render in parallel, each output the same
as if that file were rendered alone.

Options:
  --gain DB          input gain in dB, e.g. 6 or -3.5
  --clip DB          clip amount (the ceiling) in dB, e.g. -6
  --softness PCT     softness in percent, 0 (hard) to 100 (soft)
  --oversample N     run the plug-in at N times the input's rate (1, 2, 4, 8 or
                     16; default 1): the input is resampled up, rendered and
                     resampled back (libsoxr, very high quality, linear phase),
                     lined up with the input sample for sample. Clipping at a
                     higher rate leaves far less aliasing
  --target-lufs L    find the input gain that makes the output's integrated
                     loudness L LUFS (to 0.1 LU), with the clip amount and
                     softness given, and report the gain chosen; fails, keeping
                     the loudest render, when L is beyond reach under the ceiling
  --true-peak-ceiling L
                     keep the output's true peak at or under L dBTP, e.g. -1:
                     find the clip amount, at most the one given, whose render
                     holds L with the least loss, and report it, the margin
                     left and the loudness given up. With --target-lufs both
                     must be met; when one cannot be, says which and by how
                     much, keeping the closest render
  --delta FILE       also write what the clipper took away, the driven input
                     minus the output, sample for sample at the output's rate
                     (.wav, .flac or .aiff, as for -o); its peak and loudness
                     go into the summary
  --delta-dir DIR    with several inputs: each delta in DIR, named as its input
  --block N          frames per process call, 1 to 65536 (default 512)
  --state FILE       load a saved state first (saved in any of the formats);
                     the options above then change it
  --save-state FILE  write the plug-in's state after applying the options
  --plugin PATH      the plug-in to load: a .clap file, a .vst3 or a .lv2
                     bundle (default: ~/.clap/veltrane.clap, else
                     /usr/lib/clap/veltrane.clap, else the module of the
                     build tree)
  -o, --output PATH  where to write; .wav (32-bit float), .flac or .aiff
                     (24-bit). Default: INPUT-veltrane.EXT beside the input,
                     or veltrane-demo.wav for the demo. With several inputs,
                     a directory (ending in / creates it): each output keeps
                     its input's name there
  -j, --jobs N       render up to N files at once (default: one per core)
  --json             print one JSON document on standard output instead of
                     the summaries: per file the settings, the gain used, the
                     oversampling, and loudness and peaks of input and output
                     (with BS.1770's own true peak beside the fine one), the
                     true-peak ceiling and the delta
  -h, --help         show this help
  --version          print the version

Values are parsed by the plug-in itself, as if typed into a host's parameter
field (LV2 has no such interface: there the value is a number in the port's
unit, dB or percent). An input file is never overwritten.

Exit status: 0 when every file rendered (and reached its target and held its
ceiling), 1 when any failed, 2 for a mistake on the command line.
)";
}

} // namespace veltrane::render
