/*
 * Renders one job of a batch through a loaded plug-in and fills in its report. The options go to
 * the plug-in first; then the input is rendered once or, with a loudness target or true-peak
 * ceiling, repeatedly at the gains and clip amounts a search tries. With both goals, the clip
 * search runs inside each step of the gain search. Each render is a candidate with its own writers
 * and measurements, and only the chosen one is committed. The renders share one plug-in, so the
 * chosen settings are put back before its texts are read.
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
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>

namespace veltrane::render {
namespace {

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
    // The state must go in before the options: it clears what the previous file left in the
    // plug-in, and an option given on top of a state overrides it.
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
    // Written after the options are applied but before any search, so the saved state holds the
    // settings given, not a gain or clip amount found later.
    if (job.save_state && options.save_state) {
        write_state_file(*options.save_state, plugin.save_state());
    }
}

std::string setting_text(double decibels) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", decibels);
    return text;
}

double displayed_number(const std::string& text) { return leading_number(text).value_or(0.0); }

// The value the plug-in was given: the number typed when the display agrees with it to its two
// decimals, else the displayed one (a value from a state is known only as displayed).
double given_value(const std::optional<std::string>& typed, const std::string& displayed) {
    // A typed 3.14159 shown as "3.14 dB" differs by 0.00159, so the typed figure is kept. If 99
    // was typed and the plug-in shows 24.00, it took another value, and 24 is returned. The limit
    // is half of the last decimal, 0.005, plus a little for floating-point error.
    const double shown = displayed_number(displayed);
    if (typed) {
        const std::optional<double> number = leading_number(*typed);
        if (number && std::fabs(*number - shown) <= 0.0051) {
            return *number;
        }
    }
    return shown;
}

constexpr int renders_per_search = 3;

// A render made during a search: its file, and its delta, wait uncommitted until one is chosen.
struct Candidate {
    double gain_db;
    double clip_db;
    std::unique_ptr<SoundFileWriter> writer;
    std::unique_ptr<SoundFileWriter> delta_writer;
    PassResult pass;
};

// What the ceiling search found at one gain, and the loudness of the render at the clip amount
// given, the render without the ceiling.
struct CeilingOutcome {
    CeilingResult result;
    double open_loudness_lufs = 0.0;
};

// A search renders about three times; the weight is a guess that the end of each file settles.
std::int64_t weight_of(std::int64_t frames, const RenderOptions& options) {
    // The searches nest, so their counts multiply: the demo's 192000 frames weigh 192000 with no
    // goal, 576000 with one and 1728000 with both.
    const int searches = (options.target_lufs ? 1 : 0) + (options.true_peak_ceiling ? 1 : 0);
    return frames * (searches == 0 ? 1 : searches == 1 ? renders_per_search : renders_per_search * renders_per_search);
}

} // namespace

std::int64_t progress_weight(const FileJob& job, const RenderOptions& options) {
    // Opens the input just to learn its length. render_file computes its weight with the same
    // weight_of, so the bar's total and the file's share of it agree.
    std::int64_t frames = DemoSignal().frames();
    if (job.input) {
        try {
            frames = SoundFileReader(*job.input).frames();
        } catch (const RenderError&) {
            frames = 0;  // its render will fail and say why
        }
    }
    return weight_of(frames, options);
}

FileReport render_file(const FileJob& job, const RenderOptions& options, PluginBackend& plugin,
                       const std::vector<std::uint8_t>& default_state, const std::string& plugin_label,
                       ProgressBar& progress) {
    std::unique_ptr<AudioSource> source = open_source(job);
    // Null for the demo signal, which has no container to pass on; 0 stands in for it.
    const auto* file = dynamic_cast<const SoundFileReader*>(source.get());
    const int format = output_format_for(job.output, file != nullptr ? file->container() : 0);
    const int delta_format = job.delta ? output_format_for(*job.delta, file != nullptr ? file->container() : 0) : 0;
    apply_options(plugin, options, job, default_state);

    FileReport report;
    // The report keeps a pointer, so the job must outlive it.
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
    summary.true_peak_ceiling = options.true_peak_ceiling;
    if (job.delta) {
        summary.delta_output = std::filesystem::absolute(*job.delta).string();
    }

    const MeterNeeds needs{true, options.json};
    const PassSettings settings{options.block, options.oversample, needs};
    const std::int64_t weight = weight_of(source->frames(), options);
    std::int64_t progressed = 0;
    const auto advance = [&](std::int64_t frames) {
        // A search may take more renders than its weight allows for; the bar then waits at the file's end.
        const std::int64_t step = std::min(frames, weight - progressed);
        progressed += step;
        progress.advance(step);
    };

    SignalMeter input_meter(source->channels(), source->sample_rate(), needs);
    bool input_measured = false;
    // Read back after apply_options, so that a value from a state, or one the plug-in altered, is
    // what the searches start from.
    const double given_gain = given_value(options.gain, plugin.parameter_text("Gain"));
    const double given_clip = given_value(options.clip, plugin.parameter_text("Clip Amount"));
    const bool searching = options.target_lufs || options.true_peak_ceiling;

    std::vector<Candidate> candidates;
    int renders = 0;
    const auto render_at = [&](double gain, double clip) -> const Candidate& {
        // Without a search the plug-in keeps exactly what apply_options gave it, instead of a
        // value rewritten to four decimals.
        if (searching) {
            plugin.set_parameter("Gain", setting_text(gain));
            plugin.set_parameter("Clip Amount", setting_text(clip));
        }
        // The previous render has read the source to its end, so every render after the first
        // opens it again. The same flag keeps the input from being measured twice.
        if (input_measured) {
            source = open_source(job);
        }
        auto writer = std::make_unique<SoundFileWriter>(job.output, format, source->sample_rate(), source->channels());
        std::unique_ptr<SoundFileWriter> delta_writer;
        if (job.delta) {
            delta_writer =
                std::make_unique<SoundFileWriter>(*job.delta, delta_format, source->sample_rate(), source->channels());
        }
        PassResult pass = render_pass(*source, plugin, settings, decibels_to_amplitude(gain),
                                      {writer.get(), delta_writer.get()}, input_measured ? nullptr : &input_meter,
                                      advance);
        input_measured = true;
        ++renders;
        candidates.push_back({gain, clip, std::move(writer), std::move(delta_writer), std::move(pass)});
        // The reference points into the vector and lasts only until the next render or keep_only;
        // callers take their figures from it at once.
        return candidates.back();
    };
    // Only the renders a search may still choose keep their files.
    const auto keep_only = [&](const auto& wanted) {
        std::erase_if(candidates, [&](const Candidate& candidate) { return !wanted(candidate); });
    };

    std::optional<CeilingOutcome> ceiling;
    const auto hold_ceiling = [&](double gain) {
        CeilingSearch search;
        search.ceiling_dbtp = *options.true_peak_ceiling;
        CeilingOutcome outcome;
        bool first = true;
        // find_clip chooses the clip amounts and gets back the true peak each one rendered to. The
        // first call is taken as the render without the ceiling, so the search has to begin at
        // given_clip.
        outcome.result = find_clip(search, given_clip, [&](double clip) {
            const Candidate& made = render_at(gain, clip);
            if (first) {
                outcome.open_loudness_lufs = made.pass.output.integrated_lufs;
                first = false;
            }
            return made.pass.output.true_peak_dbtp;
        });
        // Drops the other clip amounts tried at this gain. Candidates at other gains stay, since
        // the gain search may still settle on one of them.
        keep_only([&](const Candidate& candidate) {
            return candidate.gain_db != gain || candidate.clip_db == outcome.result.clip_db;
        });
        ceiling = outcome;
        return outcome;
    };
    const auto loudness_of = [&](double gain, double clip) {
        for (const Candidate& candidate : candidates) {
            if (candidate.gain_db == gain && candidate.clip_db == clip) {
                return candidate.pass.output.integrated_lufs;
            }
        }
        return -HUGE_VAL;
    };

    double gain = given_gain;
    double clip = given_clip;
    if (options.target_lufs) {
        GainSearch search;
        search.target_lufs = *options.target_lufs;
        std::map<double, CeilingOutcome> held;
        // Each gain tried is rendered and its loudness returned. Under a ceiling, that is the
        // loudness after the clip amount has been found for that gain, so the target is met with
        // the ceiling's effect included.
        const SearchResult result = find_gain(search, given_gain, [&](double at) {
            if (!options.true_peak_ceiling) {
                return render_at(at, given_clip).pass.output.integrated_lufs;
            }
            const CeilingOutcome outcome = hold_ceiling(at);
            held[at] = outcome;
            return loudness_of(at, outcome.result.clip_db);
        });
        gain = result.gain_db;
        if (options.true_peak_ceiling) {
            // The last gain tried need not be the one chosen, so the ceiling outcome is fetched
            // again for the chosen gain.
            ceiling = held[gain];
            clip = ceiling->result.clip_db;
        }
        summary.target_reached = result.reached;
    } else if (options.true_peak_ceiling) {
        clip = hold_ceiling(given_gain).result.clip_db;
    } else {
        render_at(given_gain, given_clip);
    }
    // Exact comparison works because the values are copied, not recomputed. It requires both
    // searches to return a gain and clip amount they actually rendered.
    const auto chosen = std::find_if(candidates.begin(), candidates.end(), [&](const Candidate& candidate) {
        return candidate.gain_db == gain && candidate.clip_db == clip;
    });
    // Nothing is committed before this point, so an exception during any render leaves no output
    // committed.
    chosen->writer->commit();
    if (chosen->delta_writer) {
        chosen->delta_writer->commit();
    }
    summary.output_loudness = chosen->pass.output;
    summary.delta_loudness = chosen->pass.delta;
    report.meter = chosen->pass.meter;
    // The plug-in still holds the last values tried; the texts read below must show the chosen
    // ones.
    if (searching) {
        plugin.set_parameter("Gain", setting_text(gain));
        plugin.set_parameter("Clip Amount", setting_text(clip));
    }
    if (ceiling) {
        summary.ceiling_held = ceiling->result.held;
        // Positive when there is room: a ceiling of -1 with a peak at -1.3 gives 0.3, and a peak
        // at -0.5 gives -0.5.
        summary.ceiling_margin_db = *options.true_peak_ceiling - chosen->pass.output.true_peak_dbtp;
        // Nothing is given up by the render at the clip amount given, even where silence has no loudness.
        const double given_up = ceiling->open_loudness_lufs - chosen->pass.output.integrated_lufs;
        summary.loudness_given_up_lu = clip == given_clip || !std::isfinite(given_up) ? 0.0 : given_up;
    }
    summary.renders = renders;
    // Pays in what is left when the searches took fewer renders than guessed; advance never lets
    // this go below zero.
    progress.advance(weight - progressed);
    summary.input_loudness = input_meter.result();
    summary.gain_text = plugin.parameter_text("Gain");
    summary.clip_text = plugin.parameter_text("Clip Amount");
    summary.softness_text = plugin.parameter_text("Softness");
    report.gain_db = gain;
    report.clip_db = clip;
    report.softness_percent = displayed_number(summary.softness_text);
    return report;
}

} // namespace veltrane::render
