#pragma once

#include "file_job.h"

#include <iosfwd>
#include <vector>

namespace veltrane::render {

// One JSON document for a run: per file its input and output, the settings and the gain used,
// the oversampling, the loudness target if any, and loudness and peaks of input and output, or
// the error that stopped it. Levels that do not exist (silence) are null.
void print_json_report(std::ostream& out, const std::vector<FileReport>& reports);

} // namespace veltrane::render
