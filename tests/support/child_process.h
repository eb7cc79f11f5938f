// Test helper: a child process started with an argument list and extra environment, its stdout
// read line by line, its end awaited with a time limit. The child is killed when the owner goes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tevra::test {

class ChildProcess {
public:
    // Starts `argv[0]` (a path) with `argv`; `env` is added to (or replaces in) this process's
    // environment. Stdout comes through a pipe; stderr goes to `stderr_file` when given.
    ChildProcess(std::vector<std::string> argv,
                 std::vector<std::pair<std::string, std::string>> env,
                 std::string stderr_file = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // The next line of stdout (without its LF; the last one may have none); none at end of
    // output or after `limit`.
    std::optional<std::string> read_line(std::chrono::milliseconds limit);
    // The exit code once the child ended within `limit` (128 + signal for a signal); none else.
    std::optional<int> wait_exit(std::chrono::milliseconds limit);
    void kill_now();

private:
    pid_t pid_ = -1;
    int out_fd_ = -1;
    std::string buffered_;
    std::optional<int> exit_code_;
};

}  // namespace tevra::test
