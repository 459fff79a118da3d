#pragma once

#include "file_job.h"
#include "options.h"

#include <filesystem>
#include <vector>

namespace veltrane::render {

// Renders the jobs on up to `workers` threads, each with an instance of its own, and returns
// one report per job in the jobs' order. A job that fails carries its error; the others still
// render. One progress bar covers the whole batch.
std::vector<FileReport> run_batch(const std::vector<FileJob>& jobs, const RenderOptions& options,
                                  const std::filesystem::path& plugin_path, unsigned workers);

} // namespace veltrane::render
