// veltrane-render: renders an audio file, or a demo signal, through the Veltrane CLAP plug-in.

#include "audio_file.h"
#include "demo_signal.h"
#include "options.h"
#include "plugin_backend.h"
#include "progress_bar.h"
#include "render_error.h"
#include "state_file.h"
#include "summary.h"

#include "../installed_plugin.h"

#include <cstdlib>
#include <iostream>
#include <memory>

namespace veltrane::render {
namespace {

constexpr char demo_output[] = "veltrane-demo.wav";

std::unique_ptr<AudioSource> open_source(const RenderOptions& options) {
    if (!options.input) {
        return std::make_unique<DemoSignal>();
    }
    auto source = std::make_unique<SoundFileReader>(*options.input);
    if (source->channels() > 2) {
        throw RenderError(options.input->string() + " has " + std::to_string(source->channels()) +
                          " channels; only mono and stereo files can be rendered");
    }
    return source;
}

void apply_options(PluginBackend& plugin, const RenderOptions& options) {
    if (options.state) {
        plugin.load_state(read_state_file(*options.state));
    }
    if (options.gain) {
        plugin.set_parameter("Gain", *options.gain);
    }
    if (options.clip) {
        plugin.set_parameter("Clip Amount", *options.clip);
    }
    if (options.softness) {
        plugin.set_parameter("Softness", *options.softness);
    }
    if (options.save_state) {
        write_state_file(*options.save_state, plugin.save_state());
    }
}

// Streams the source through the plug-in block by block. Mono is processed as two identical
// channels and written back from the left one.
void render(AudioSource& source, PluginBackend& plugin, std::uint32_t block, SoundFileWriter& writer,
            RenderMeter& meter) {
    const auto channels = static_cast<std::size_t>(source.channels());
    std::vector<float> interleaved_in(block * channels);
    std::vector<float> interleaved_out(block * channels);
    std::vector<float> in_left(block), in_right(block), out_left(block), out_right(block);
    const float* const input[2] = {in_left.data(), in_right.data()};
    float* const output[2] = {out_left.data(), out_right.data()};

    ProgressBar progress(source.frames(), ProgressBar::wanted(static_cast<double>(source.frames()) /
                                                              source.sample_rate()));
    plugin.activate(source.sample_rate(), block);
    std::int64_t done = 0;
    while (const std::int64_t count = source.read(interleaved_in.data(), block)) {
        const auto frames = static_cast<std::size_t>(count);
        for (std::size_t i = 0; i < frames; ++i) {
            in_left[i] = interleaved_in[i * channels];
            in_right[i] = interleaved_in[i * channels + channels - 1];
        }
        plugin.process(input, output, static_cast<std::uint32_t>(frames));
        for (std::size_t i = 0; i < frames; ++i) {
            interleaved_out[i * channels] = out_left[i];
            if (channels == 2) {
                interleaved_out[i * channels + 1] = out_right[i];
            }
        }
        meter.add(interleaved_in.data(), interleaved_out.data(), frames * channels);
        writer.write(interleaved_out.data(), count);
        done += count;
        progress.update(done);
    }
    plugin.deactivate();
    progress.finish();
}

int run(const RenderOptions& options) {
    std::unique_ptr<AudioSource> source = open_source(options);
    const auto* file = dynamic_cast<const SoundFileReader*>(source.get());
    const std::filesystem::path output =
        options.output ? *options.output : (options.input ? default_output_path(*options.input) : demo_output);
    const int format = output_format_for(output, file != nullptr ? file->container() : 0);
    if (options.input && same_file(*options.input, output)) {
        throw RenderError("refusing to overwrite the input file " + options.input->string() +
                          "; choose another output with -o");
    }

    const std::filesystem::path plugin_path =
        options.plugin ? *options.plugin : tools::installed_plugin(VELTRANE_RENDER_BUILT_PLUGIN);
    std::unique_ptr<PluginBackend> plugin = make_plugin_backend(plugin_path);
    plugin->load(plugin_path);
    apply_options(*plugin, options);

    Summary summary;
    summary.plugin = plugin->description() + ", " + std::filesystem::absolute(plugin_path).string();
    summary.input = source->name();
    summary.sample_rate = source->sample_rate();
    summary.channels = source->channels();
    summary.frames = source->frames();
    summary.gain_text = plugin->parameter_text("Gain");
    summary.clip_text = plugin->parameter_text("Clip Amount");
    summary.softness_text = plugin->parameter_text("Softness");
    summary.output = std::filesystem::absolute(output).string();
    RenderMeter meter(decibels_to_amplitude(leading_number(summary.gain_text).value_or(0.0)));

    SoundFileWriter writer(output, format, source->sample_rate(), source->channels());
    render(*source, *plugin, options.block, writer, meter);
    writer.commit();
    plugin->close();

    print_summary(std::cout, summary, meter);
    return EXIT_SUCCESS;
}

} // namespace
} // namespace veltrane::render

int main(int argc, char** argv) {
    using namespace veltrane::render;
    try {
        const RenderOptions options = parse_options(std::vector<std::string>(argv + 1, argv + argc));
        if (options.help) {
            std::cout << usage_text();
            return EXIT_SUCCESS;
        }
        return run(options);
    } catch (const UsageError& error) {
        std::cerr << "veltrane-render: " << error.what() << "\nTry 'veltrane-render --help'.\n";
        return 2;
    } catch (const std::exception& error) {
        std::cerr << "veltrane-render: " << error.what() << '\n';
        return EXIT_FAILURE;
    }
}
