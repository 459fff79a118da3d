/*
 * Runs shell command lines for tests, either to the end with the output collected or in the
 * background with the output going to a log file. A background command is tracked by two ids: pid_
 * for the shell until it is reaped, and group_ for everything it started until stop() has run.
 * running() may reap the shell early, and stop() still uses the group after that.
 */
#include "support/command.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace veltrane::test {

std::string shell_quoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        // A quote cannot be escaped inside single quotes, so it closes them, adds \' and reopens:
        // it's becomes 'it'\''s'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

CommandRun run_command(const std::string& command) {
    CommandRun result;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        result.output = "cannot run " + command;
        return result;
    }
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) {
        result.output.append(buffer, n);
    }
    const int status = ::pclose(pipe);
    // A command ended by a signal has no exit status and keeps -1.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

BackgroundCommand::BackgroundCommand(const std::string& command, std::filesystem::path log) : log_(std::move(log)) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Actions run in order, so stderr is duplicated only after stdout points at the log.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the shell the leader of a new group whose id is its pid, which lets stop()
    // signal its children without touching the test's own group.
    posix_spawnattr_setpgroup(&attributes, 0);
    std::string shell = "/bin/sh";
    std::string flag = "-c";
    std::string line = command;
    char* argv[] = {shell.data(), flag.data(), line.data(), nullptr};
    pid_t pid = -1;
    if (::posix_spawn(&pid, "/bin/sh", &actions, &attributes, argv, environ) == 0) {
        pid_ = pid;
        group_ = pid;
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
}

BackgroundCommand::~BackgroundCommand() { stop(); }

bool BackgroundCommand::running() {
    if (pid_ <= 0) {
        return false;
    }
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        // The shell is reaped now and its pid may be reused, so it must not be waited for again.
        pid_ = -1;
        return false;
    }
    return true;
}

std::string BackgroundCommand::output() const {
    std::ifstream in(log_);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void BackgroundCommand::stop() {
    if (group_ <= 0) {
        return;
    }
    ::kill(-group_, SIGTERM);
    // 40 rounds of 50 ms make the two seconds; running() also reaps the shell as soon as it exits.
    for (int i = 0; i < 40 && running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Whatever the shell started and left behind is in the group too.
    ::kill(-group_, SIGKILL);
    if (pid_ > 0) {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    group_ = -1;
}

} // namespace veltrane::test
