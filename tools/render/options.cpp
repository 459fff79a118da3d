#include "options.h"

#include "render_error.h"

#include <charconv>
#include <string_view>

namespace veltrane::render {
namespace {

constexpr std::uint32_t max_block = 65536;

std::uint32_t parse_block(const std::string& text) {
    std::uint32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end || value < 1 || value > max_block) {
        throw UsageError("--block wants a whole number of frames from 1 to 65536, not '" + text + "'");
    }
    return value;
}

} // namespace

RenderOptions parse_options(const std::vector<std::string>& arguments) {
    RenderOptions options;
    bool options_ended = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string argument = arguments[i];
        if (options_ended || argument == "-" || argument.empty() || argument[0] != '-') {
            if (options.input) {
                throw UsageError("more than one input file: '" + options.input->string() + "' and '" + argument + "'");
            }
            options.input = argument;
            continue;
        }
        if (argument == "--") {
            options_ended = true;
            continue;
        }
        if (argument == "-h" || argument == "--help") {
            options.help = true;
            continue;
        }
        // "--gain=-6" and "--gain -6" both work; the value may start with a minus sign.
        std::optional<std::string> inline_value;
        if (const std::size_t equals = argument.find('='); argument.starts_with("--") && equals != std::string::npos) {
            inline_value = argument.substr(equals + 1);
            argument.resize(equals);
        }
        const auto value = [&]() -> std::string {
            if (inline_value) {
                return *inline_value;
            }
            if (i + 1 >= arguments.size()) {
                throw UsageError(argument + " needs a value");
            }
            return arguments[++i];
        };
        if (argument == "--gain") {
            options.gain = value();
        } else if (argument == "--clip") {
            options.clip = value();
        } else if (argument == "--softness") {
            options.softness = value();
        } else if (argument == "--block") {
            options.block = parse_block(value());
        } else if (argument == "--state") {
            options.state = value();
        } else if (argument == "--save-state") {
            options.save_state = value();
        } else if (argument == "--plugin") {
            options.plugin = value();
        } else if (argument == "-o" || argument == "--output") {
            options.output = value();
        } else {
            throw UsageError("unknown option '" + argument + "'");
        }
    }
    return options;
}

std::string usage_text() {
    return R"(Usage: veltrane-render [options] [INPUT]

Renders an audio file (WAV, FLAC, AIFF; mono or stereo) through the Veltrane
plug-in, as CLAP, VST3 or LV2, and prints a short summary. Without INPUT it renders
a built-in demo signal (4 s of a 110 Hz sine rising from -24 to +12 dBFS).

Options:
  --gain DB          input gain in dB, e.g. 6 or -3.5
  --clip DB          clip amount (the ceiling) in dB, e.g. -6
  --softness PCT     softness in percent, 0 (hard) to 100 (soft)
  --block N          frames per process call, 1 to 65536 (default 512)
  --state FILE       load a saved state first (saved in any of the formats);
                     the options above then change it
  --save-state FILE  write the plug-in's state after applying the options
  --plugin PATH      the plug-in to load: a .clap file, a .vst3 or a .lv2
                     bundle (default: ~/.clap/veltrane.clap, else
                     /usr/lib/clap/veltrane.clap, else the module of the
                     build tree)
  -o, --output FILE  where to write; .wav (32-bit float), .flac or .aiff
                     (24-bit). Default: INPUT-veltrane.EXT beside the input,
                     or veltrane-demo.wav for the demo
  -h, --help         show this help

Values are parsed by the plug-in itself, as if typed into a host's parameter
field (LV2 has no such interface: there the value is a number in the port's
unit, dB or percent). The input file is never overwritten.
)";
}

} // namespace veltrane::render
