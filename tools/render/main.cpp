// veltrane-render: renders audio files, or a demo signal, through the Veltrane plug-in.

#include "audio_file.h"
#include "batch.h"
#include "file_job.h"
#include "json_report.h"
#include "options.h"
#include "render_error.h"
#include "summary.h"

#include "../installed_plugin.h"

#include <cstdlib>
#include <iostream>
#include <set>
#include <thread>

namespace veltrane::render {
namespace {

// A bare file name: without -o the demo is written to the working directory, and with a directory
// it goes inside that.
constexpr char demo_output[] = "veltrane-demo.wav";

// A trailing slash leaves a path with no file name, so "out/" counts as a directory before it
// exists, while plain "out" counts only if it is one on disk. The error_code overload makes a
// missing path answer false rather than throw.
bool names_directory(const std::filesystem::path& path) {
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
    // With -o out/ only the file name of the default is kept, so a/song.wav becomes out/song.wav.
    // Otherwise -o is taken whole, which works because several inputs with a plain file were
    // refused above.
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
        // Only the extension is borrowed from default_output_path; the stem stays the input's own.
        in_directory.replace_extension(default_output_path(input).extension());
        jobs.push_back({input, into_directory ? output_for(in_directory) : output_for(default_output_path(input)),
                        jobs.empty()});
    }
    std::set<std::filesystem::path> outputs;
    for (const FileJob& job : jobs) {
        // The returned format is dropped: the call is here so that an extension that can't be
        // written fails before any job starts.
        output_format_for(job.output, 0);
        // Every output is compared with every input, not just its own, since one job's output may
        // be another job's source.
        for (const std::filesystem::path& input : options.inputs) {
            if (same_file(input, job.output)) {
                throw RenderError("refusing to overwrite the input file " + input.string() +
                                  "; choose another output with -o");
            }
        }
        // Normalising makes out/./a.wav and out/a.wav the same key, and being purely lexical it
        // works for files that don't exist yet. Inputs x/a.wav and y/a.wav with -o out/ collide
        // here.
        if (!outputs.insert(std::filesystem::absolute(job.output).lexically_normal()).second) {
            throw UsageError("two inputs would both be written to " + job.output.string());
        }
    }
    // Left until all checks have passed, so a refused plan creates no directory.
    if (into_directory) {
        std::error_code error;
        std::filesystem::create_directories(*options.output, error);
        if (error) {
            throw RenderError("cannot create the directory " + options.output->string() + ": " + error.message());
        }
    }
    return jobs;
}

int run(const RenderOptions& options) {
    const std::vector<FileJob> jobs = plan_jobs(options);
    const std::filesystem::path plugin_path =
        options.plugin ? *options.plugin : tools::installed_plugin(VELTRANE_RENDER_BUILT_PLUGIN);
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of one worker.
    const unsigned workers = options.jobs != 0 ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
    const std::vector<FileReport> reports = run_batch(jobs, options, plugin_path, workers);

    bool all = true;
    bool first = true;
    for (const FileReport& report : reports) {
        all = all && report.succeeded();
        if (report.error) {
            std::cerr << "veltrane-render: " << *report.error << '\n';
        } else if (!options.json) {
            std::cout << (first ? "" : "\n");
            print_summary(std::cout, report.summary, report.meter);
            first = false;
        }
        // A report can fall short without carrying an error. target_lufs is dereferenced
        // unchecked, so such a report must have a target set.
        if (!report.error && !report.succeeded()) {
            std::cerr << "veltrane-render: " << report.summary.input << ": the output cannot reach "
                      << *report.summary.target_lufs << " LUFS under the ceiling; the closest render was kept\n";
        }
    }
    // Failed reports are passed on too, and messages went to stderr, so standard output holds
    // nothing but the document.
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
        // UsageError derives from std::exception through RenderError, so its handler must come
        // first or its exit status would become 1.
        std::cerr << "veltrane-render: " << error.what() << "\nTry 'veltrane-render --help'.\n";
        return 2;
    } catch (const std::exception& error) {
        std::cerr << "veltrane-render: " << error.what() << '\n';
        return EXIT_FAILURE;
    }
}
