/*
 * Renders one job from its source to a committed output file and gathers the figures for its
 * report. The plug-in is first put into a known state; then the source is rendered once, or
 * several times while a search looks for the gain that meets a loudness target. Progress is
 * counted in frames against a weight fixed beforehand. Exceptions pass to the caller.
 */
#include "file_job.h"

#include "audio_file.h"
#include "demo_signal.h"
#include "loudness.h"
#include "render_error.h"
#include "render_pass.h"
#include "state_file.h"
#include "target_search.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace veltrane::render {
namespace {

// A loudness search renders about three times; its weight is a guess that the end of each file
// settles.
constexpr int search_weight = 3;

std::unique_ptr<AudioSource> open_source(const FileJob& job) {
    if (!job.input) {
        return std::make_unique<DemoSignal>();
    }
    auto source = std::make_unique<SoundFileReader>(*job.input);
    if (source->channels() > 2) {
        throw RenderError(job.input->string() + " has " + std::to_string(source->channels()) +
                          " channels; only mono and stereo files can be rendered");
    }
    return source;
}

void apply_options(PluginBackend& plugin, const RenderOptions& options, const FileJob& job,
                   const std::vector<std::uint8_t>& default_state) {
    // The instance serves one job after another, so a full state is loaded first; otherwise the
    // gain of an earlier search would carry over. The options then override single values, which
    // is why they come after it.
    plugin.load_state(options.state ? read_state_file(*options.state) : default_state);
    if (options.gain) {
        plugin.set_parameter("Gain", *options.gain);
    }
    if (options.clip) {
        plugin.set_parameter("Clip Amount", *options.clip);
    }
    if (options.softness) {
        plugin.set_parameter("Softness", *options.softness);
    }
    // The options are shared by the whole batch, so the job's own flag decides which one writes
    // the file.
    if (job.save_state && options.save_state) {
        write_state_file(*options.save_state, plugin.save_state());
    }
}

std::string gain_text(double decibels) {
    char text[32];
    // Four decimals: -3.14159 becomes "-3.1416".
    std::snprintf(text, sizeof text, "%.4f", decibels);
    return text;
}

// Text without a number counts as 0.
double displayed_number(const std::string& text) { return leading_number(text).value_or(0.0); }

} // namespace

std::int64_t progress_weight(const FileJob& job, const RenderOptions& options) {
    std::int64_t frames = DemoSignal().frames();
    if (job.input) {
        try {
            frames = SoundFileReader(*job.input).frames();
        } catch (const RenderError&) {
            frames = 0;  // its render will fail and say why
        }
    }
    // 192000 frames weigh 576000 with a loudness target and 192000 without.
    return frames * (options.target_lufs ? search_weight : 1);
}

FileReport render_file(const FileJob& job, const RenderOptions& options, PluginBackend& plugin,
                       const std::vector<std::uint8_t>& default_state, const std::string& plugin_label,
                       ProgressBar& progress) {
    std::unique_ptr<AudioSource> source = open_source(job);
    // Null for the demo signal, which has no container; 0 then selects WAV for an output without
    // an extension.
    const auto* file = dynamic_cast<const SoundFileReader*>(source.get());
    const int format = output_format_for(job.output, file != nullptr ? file->container() : 0);
    apply_options(plugin, options, job, default_state);

    FileReport report;
    report.job = &job;
    Summary& summary = report.summary;
    summary.plugin = plugin_label;
    summary.input = source->name();
    summary.sample_rate = source->sample_rate();
    summary.channels = source->channels();
    summary.frames = source->frames();
    summary.output = std::filesystem::absolute(job.output).string();
    summary.oversample = options.oversample;
    summary.target_lufs = options.target_lufs;

    const PassSettings settings{options.block, options.oversample};
    const std::int64_t weight = progress_weight(job, options);
    std::int64_t progressed = 0;
    const auto advance = [&](std::int64_t frames) {
        // A search may take more renders than its weight allows for; the bar then waits at the file's end.
        const std::int64_t step = std::min(frames, weight - progressed);
        progressed += step;
        progress.advance(step);
    };

    std::optional<double> searched_gain;
    LoudnessMeter input_meter(source->channels(), source->sample_rate());
    // Reads the gain back from the plug-in's display and turns decibels into a linear factor, so
    // it has to be called after the parameter is set: 20 dB gives 10.
    const auto drive_gain = [&] { return decibels_to_amplitude(displayed_number(plugin.parameter_text("Gain"))); };
    if (!options.target_lufs) {
        SoundFileWriter writer(job.output, format, source->sample_rate(), source->channels());
        const PassResult pass = render_pass(*source, plugin, settings, drive_gain(), &writer, &input_meter, advance);
        // Reached only if the whole pass succeeded; an exception destroys the writer uncommitted.
        writer.commit();
        summary.output_loudness = pass.output;
        report.meter = pass.meter;
    } else {
        // Each render writes a file of its own, kept pending until the search has chosen one.
        struct Candidate {
            double gain;
            std::unique_ptr<SoundFileWriter> writer;
            PassResult pass;
        };
        std::vector<Candidate> candidates;
        const auto render_at = [&](double gain) {
            plugin.set_parameter("Gain", gain_text(gain));
            // A source is read front to back once. The first render uses the one opened above, and
            // each later one needs a fresh source.
            if (!candidates.empty()) {
                source = open_source(job);
            }
            auto writer = std::make_unique<SoundFileWriter>(job.output, format, source->sample_rate(),
                                                            source->channels());
            // Each render reads the same input, so only the first feeds the input meter; otherwise
            // the input would be measured repeatedly.
            PassResult pass = render_pass(*source, plugin, settings, drive_gain(), writer.get(),
                                          candidates.empty() ? &input_meter : nullptr, advance);
            // Taken before pass is moved into the list.
            const double loudness = pass.output.integrated_lufs;
            candidates.push_back({gain, std::move(writer), std::move(pass)});
            return loudness;
        };
        GainSearch search;
        search.target_lufs = *options.target_lufs;
        // From the gain of the options or the state, else the default 0 dB.
        const double start = displayed_number(plugin.parameter_text("Gain"));
        const SearchResult result = find_gain(search, start, render_at);
        for (Candidate& candidate : candidates) {
            // An exact comparison of doubles: it relies on find_gain returning a gain just as it
            // was passed to render_at. If a gain was rendered twice, the first file is used; the
            // other candidates are destroyed uncommitted.
            if (candidate.gain == result.gain_db) {
                candidate.writer->commit();
                summary.output_loudness = candidate.pass.output;
                report.meter = candidate.pass.meter;
                break;
            }
        }
        // The last render of the search may have used another gain, so the chosen one is set again
        // before the texts below are read.
        plugin.set_parameter("Gain", gain_text(result.gain_db));
        // Goes through the text to report what the plug-in received: 1.23456 is reported as
        // 1.2346.
        searched_gain = std::stod(gain_text(result.gain_db));
        summary.target_reached = result.reached;
        summary.renders = result.renders;
    }
    // Settles what the weight had left over: with 384000 of 576000 frames counted, the remaining
    // 192000 are added here.
    progress.advance(weight - progressed);
    summary.input_loudness = input_meter.result();
    summary.gain_text = plugin.parameter_text("Gain");
    summary.clip_text = plugin.parameter_text("Clip Amount");
    summary.softness_text = plugin.parameter_text("Softness");
    report.gain_db = displayed_number(summary.gain_text);
    report.clip_db = displayed_number(summary.clip_text);
    report.softness_percent = displayed_number(summary.softness_text);
    if (searched_gain) {
        report.gain_db = *searched_gain;  // as the plug-in was given it; its text shows two decimals
    }
    return report;
}

} // namespace veltrane::render
