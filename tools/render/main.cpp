// veltrane-render: renders audio files, or a demo signal, through the Veltrane plug-in.

#include "audio_file.h"
#include "batch.h"
#include "file_job.h"
#include "json_report.h"
#include "options.h"
#include "render_error.h"
#include "summary.h"

#include "../installed_plugin.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <set>
#include <thread>

namespace veltrane::render {
namespace {

constexpr char demo_output[] = "veltrane-demo.wav";

bool names_directory(const std::filesystem::path& path) {
    // A path ending in a separator has no filename, so "out/" counts as a directory before it
    // exists. The error_code overload makes a failed lookup answer false instead of throwing.
    std::error_code error;
    return !path.has_filename() || std::filesystem::is_directory(path, error);
}

// Where each input goes, checked before anything renders: the formats can be written, no
// output overwrites an input, and no two inputs share an output.
std::vector<FileJob> plan_jobs(const RenderOptions& options) {
    const bool into_directory = options.output && names_directory(*options.output);
    if (options.inputs.size() > 1 && options.output && !into_directory) {
        throw UsageError("with several inputs, -o names a directory (end it with / to create it), not '" +
                         options.output->string() + "'");
    }
    // A directory takes the file name of the default, so "out/" and "song.wav" give
    // "out/song.wav". Otherwise the path given with -o wins, and without -o the default stands
    // whole.
    const auto output_for = [&](const std::filesystem::path& default_output) {
        if (into_directory) {
            return *options.output / default_output.filename();
        }
        return options.output ? *options.output : default_output;
    };
    std::vector<FileJob> jobs;
    if (options.inputs.empty()) {
        jobs.push_back({std::nullopt, output_for(demo_output), true});
    }
    for (const std::filesystem::path& input : options.inputs) {
        // In a directory of its own, an output keeps its input's name.
        std::filesystem::path in_directory = input.filename();
        in_directory.replace_extension(default_output_path(input).extension());
        // The last field is evaluated before the job is added, so it is true for the first input
        // alone and the state is saved once.
        jobs.push_back({input, into_directory ? output_for(in_directory) : output_for(default_output_path(input)),
                        jobs.empty()});
    }
    // One --delta path cannot serve several inputs; past this check it applies to a single job.
    if (options.delta && options.inputs.size() > 1) {
        throw UsageError("with several inputs, --delta-dir names a directory for the deltas, not --delta");
    }
    for (FileJob& job : jobs) {
        if (options.delta) {
            job.delta = *options.delta;
        } else if (options.delta_dir) {
            // Named as outputs in a directory are, so a delta directory that is also the output
            // directory collides, which the check below reports.
            std::filesystem::path name = demo_output;
            if (job.input) {
                name = job.input->filename();
                name.replace_extension(default_output_path(*job.input).extension());
            }
            job.delta = *options.delta_dir / name;
        }
    }
    std::set<std::filesystem::path> outputs;
    const auto check_written = [&](const std::filesystem::path& path, const char* what, const char* option) {
        // Called for its check of the format alone; the result is not needed here.
        output_format_for(path, 0);
        for (const std::filesystem::path& input : options.inputs) {
            if (same_file(input, path)) {
                throw RenderError("refusing to overwrite the input file " + input.string() + "; choose another " +
                                  what + " with " + option);
            }
        }
        // False when the path is already taken. Normalising makes "a.wav" and "out/../a.wav" count
        // as one.
        return outputs.insert(std::filesystem::absolute(path).lexically_normal()).second;
    };
    for (const FileJob& job : jobs) {
        if (!check_written(job.output, "output", "-o")) {
            throw UsageError("two inputs would both be written to " + job.output.string());
        }
    }
    // A second loop, so that every output is registered before the first delta and a clash between
    // them is always reported as the delta's.
    for (const FileJob& job : jobs) {
        if (job.delta && !check_written(*job.delta, "delta", options.delta ? "--delta" : "--delta-dir")) {
            throw UsageError("a delta would be written over another output: " + job.delta->string());
        }
    }
    // Directories are created only after every check has passed, so a refused plan leaves none
    // behind. One that already exists is no error.
    const auto create = [](const std::filesystem::path& directory) {
        std::error_code error;
        std::filesystem::create_directories(directory, error);
        if (error) {
            throw RenderError("cannot create the directory " + directory.string() + ": " + error.message());
        }
    };
    if (into_directory) {
        create(*options.output);
    }
    if (options.delta_dir) {
        create(*options.delta_dir);
    }
    return jobs;
}

// Which of the file's goals its render missed, and by how much.
std::string shortfall(const Summary& summary) {
    char text[160];
    std::string said;
    if (summary.true_peak_ceiling && !summary.ceiling_held) {
        // The margin is negative when the ceiling is missed, so it is negated: -0.5 reads as "0.50
        // dB over".
        std::snprintf(text, sizeof text,
                      "the output's true peak cannot be held at %g dBTP: %.2f dB over at the lowest clip amount",
                      *summary.true_peak_ceiling, -summary.ceiling_margin_db);
        said = text;
    }
    if (summary.target_lufs && !summary.target_reached) {
        // Negative when too quiet: -16.2 LUFS against a target of -14 gives -2.2, printed as "2.2
        // LU short".
        const double miss = summary.output_loudness.integrated_lufs - *summary.target_lufs;
        if (summary.true_peak_ceiling) {
            std::snprintf(text, sizeof text,
                          "the output cannot reach %g LUFS under a true-peak ceiling of %g dBTP: %.1f LU %s",
                          *summary.target_lufs, *summary.true_peak_ceiling, std::fabs(miss),
                          miss < 0.0 ? "short" : "over");
        } else {
            std::snprintf(text, sizeof text, "the output cannot reach %g LUFS under the ceiling", *summary.target_lufs);
        }
        said += (said.empty() ? "" : "; ") + std::string(text);
    }
    return said;
}

int run(const RenderOptions& options) {
    const std::vector<FileJob> jobs = plan_jobs(options);
    const std::filesystem::path plugin_path =
        options.plugin ? *options.plugin : tools::installed_plugin(VELTRANE_RENDER_BUILT_PLUGIN);
    // hardware_concurrency may return 0 when the count is unknown; at least one worker is needed.
    const unsigned workers = options.jobs != 0 ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
    const std::vector<FileReport> reports = run_batch(jobs, options, plugin_path, workers);

    bool all = true;
    bool first = true;
    // Errors and missed goals go to stderr and summaries to stdout, which with --json carries the
    // JSON document alone.
    for (const FileReport& report : reports) {
        all = all && report.succeeded();
        if (report.error) {
            std::cerr << "veltrane-render: " << *report.error << '\n';
        } else if (!options.json) {
            std::cout << (first ? "" : "\n");
            print_summary(std::cout, report.summary, report.meter);
            first = false;
        }
        // A missed goal is no error: the file was written and its summary printed, but the run
        // still ends in failure.
        if (!report.error && !report.succeeded()) {
            std::cerr << "veltrane-render: " << report.summary.input << ": " << shortfall(report.summary)
                      << "; the closest render was kept\n";
        }
    }
    if (options.json) {
        print_json_report(std::cout, reports);
    }
    return all ? EXIT_SUCCESS : EXIT_FAILURE;
}

} // namespace
} // namespace veltrane::render

int main(int argc, char** argv) {
    using namespace veltrane::render;
    try {
        // The program name in argv[0] is skipped, so argc must be at least 1.
        const RenderOptions options = parse_options(std::vector<std::string>(argv + 1, argv + argc));
        if (options.help) {
            std::cout << usage_text();
            return EXIT_SUCCESS;
        }
        if (options.version) {
            std::cout << "veltrane-render " VELTRANE_RENDER_VERSION "\n";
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
