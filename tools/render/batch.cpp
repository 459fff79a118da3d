/*
 * Spreads the jobs over several threads, the calling thread among them. Each worker loads its own
 * plug-in instance under a lock, waits at a barrier for the others, then draws job indices from a
 * shared counter and fills the report slot of the same index. A second wait at that barrier keeps
 * closing apart from rendering. Exceptions end up as text in the reports.
 */
#include "batch.h"

#include "plugin_backend.h"
#include "progress_bar.h"
#include "render_error.h"

#include <algorithm>
#include <atomic>
#include <barrier>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace veltrane::render {
namespace {

// One worker's instance, loaded and closed while no other worker uses the module: a CLAP
// entry's init and deinit may not run beside anything else in it.
struct Worker {
    std::unique_ptr<PluginBackend> plugin;
    std::vector<std::uint8_t> default_state;
    std::string label;
    // A worker that failed to load still draws jobs, answers each with this text and reaches both
    // barrier waits, so the others are not left hanging.
    std::optional<std::string> load_error;

    void load(const std::filesystem::path& path) {
        try {
            plugin = make_plugin_backend(path);
            plugin->load(path);
            default_state = plugin->save_state();
            label = plugin->description() + ", " + std::filesystem::absolute(path).string();
        } catch (const std::exception& error) {
            load_error = error.what();
        }
    }
};

std::string failure(const FileJob& job, const std::string& message) {
    // A message that names no file gets the input's name in front, to tell the batch's files apart.
    if (job.input && message.find(job.input->string()) == std::string::npos) {
        return job.input->string() + ": " + message;
    }
    return message;
}

} // namespace

std::vector<FileReport> run_batch(const std::vector<FileJob>& jobs, const RenderOptions& options,
                                  const std::filesystem::path& plugin_path, unsigned workers) {
    // 8 workers for 3 jobs become 3; an empty list still gets 1, as the barrier and the calling
    // thread need one.
    workers = std::max(1u, std::min<unsigned>(workers, static_cast<unsigned>(jobs.size())));
    std::int64_t total = 0;
    for (const FileJob& job : jobs) {
        total += progress_weight(job, options);
    }
    // Estimated work as seconds of 48 kHz audio: 192000 weighted frames at an oversample of 4
    // count as 16.
    const double seconds = static_cast<double>(total) * options.oversample / 48000.0;
    ProgressBar progress(total, ProgressBar::wanted(seconds));

    std::vector<FileReport> reports(jobs.size());
    std::atomic<std::size_t> next{0};
    std::mutex module_use;
    std::barrier loaded(static_cast<std::ptrdiff_t>(workers));
    const auto work = [&] {
        Worker worker;
        {
            std::lock_guard lock(module_use);
            worker.load(plugin_path);
        }
        loaded.arrive_and_wait();
        // The atomic increment hands each index to one worker only, so the report slots need no
        // lock.
        for (std::size_t index; (index = next++) < jobs.size();) {
            const FileJob& job = jobs[index];
            try {
                if (worker.load_error) {
                    throw RenderError(*worker.load_error);
                }
                reports[index] =
                    render_file(job, options, *worker.plugin, worker.default_state, worker.label, progress);
            } catch (const std::exception& error) {
                reports[index].job = &job;
                reports[index].error = failure(job, error.what());
            }
        }
        // Without this wait, a worker that runs out of jobs could close its instance while another
        // is still rendering.
        loaded.arrive_and_wait();
        std::lock_guard lock(module_use);
        if (worker.plugin) {
            worker.plugin->close();
        }
    };
    std::vector<std::thread> threads;
    for (unsigned i = 1; i < workers; ++i) {
        threads.emplace_back(work);
    }
    work();
    for (std::thread& thread : threads) {
        thread.join();
    }
    progress.finish();
    return reports;
}

} // namespace veltrane::render
