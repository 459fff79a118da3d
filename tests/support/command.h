#pragma once

#include <filesystem>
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

// A /bin/sh command line running beside the test in a process group of its own, writing to a
// log file; the group is stopped when the object goes.
class BackgroundCommand {
public:
    BackgroundCommand(const std::string& command, std::filesystem::path log);
    ~BackgroundCommand();
    BackgroundCommand(const BackgroundCommand&) = delete;
    BackgroundCommand& operator=(const BackgroundCommand&) = delete;

    bool running();
    // What it has written so far.
    std::string output() const;
    // SIGTERM to the group, SIGKILL after two seconds.
    void stop();

private:
    int pid_ = -1;
    int group_ = -1;
    std::filesystem::path log_;
};

} // namespace veltrane::test
