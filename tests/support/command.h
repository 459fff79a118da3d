#pragma once

#include <string>

namespace veltrane::test {

// A text as one word for /bin/sh, whatever it contains.
std::string shell_quoted(const std::string& text);

struct CommandRun {
    int exit_code = -1; // -1 when the command could not run or did not exit normally
    std::string output; // stdout and stderr
};

// Runs a /bin/sh command line and collects what it writes.
CommandRun run_command(const std::string& command);

} // namespace veltrane::test
