/*
 * Runs a program with its input and error output on /dev/null and its standard output on a pipe,
 * and reads that output until the program closes it, the time limit passes or `output_cap` bytes
 * are kept. A run that timed out or was cut is killed with SIGKILL. After a successful start, the
 * child is waited for before returning, so it never lingers as a zombie.
 */
#include "platform/captured_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/unique_fd.h"

extern char** environ;

namespace tevra::platform {

Result<CapturedRun> run_captured(const std::vector<std::string>& argv,
                                 std::chrono::milliseconds time_limit, std::size_t output_cap) {
    if (argv.empty()) return Error::other("no program to run");
    int pipe_fds[2];
    // O_CLOEXEC on both ends means the child keeps only the copy made into descriptor 1. The
    // parent closes its write end right after the spawn, so the read loop sees end of file once
    // the child's copies close.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        return Error::other(std::string("cannot make a pipe: ") + system_error_text(errno));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp searches PATH for argv[0] and reports a failure as its return value, not
    // through errno, which is why `rc` is turned into the message text.
    const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    if (rc != 0) {
        ::close(pipe_fds[0]);
        return Error::other("cannot start " + argv[0] + ": " + system_error_text(rc));
    }

    CapturedRun run;
    const auto deadline = std::chrono::steady_clock::now() + time_limit;
    char buffer[65536];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            run.timed_out = true;
            break;
        }
        pollfd p{pipe_fds[0], POLLIN, 0};
        // Waits at most one second per round and never past the deadline: with 250 ms left it
        // waits 250 ms.
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (ready < 0 && errno == EINTR) continue;
        // A time-out or a poll error falls back to the deadline check at the top of the loop.
        if (ready <= 0) continue;
        const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // 0 is end of file: the child has closed its output.
        if (n <= 0) break;
        // With `output_cap` 100, 90 bytes kept and a read of 30 bytes, `room` is 10, so 10 bytes
        // are appended and the run is marked cut. A read that exactly fills the cap counts as cut
        // too.
        const std::size_t room = output_cap - run.output.size();
        run.output.append(buffer, std::min(room, static_cast<std::size_t>(n)));
        if (static_cast<std::size_t>(n) >= room) {
            run.cut = true;
            break;
        }
    }
    ::close(pipe_fds[0]);
    // The kill comes before waitpid, so a child that is still running cannot block the wait.
    if (run.timed_out || run.cut) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return run;
}

}  // namespace tevra::platform
