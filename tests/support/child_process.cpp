/*
 * Starts a program with posix_spawn, its standard output piped back to the test and its
 * environment the current one with the given overrides, then reads that output line by line under
 * deadlines and reaps the exit status. The destructor kills and reaps a child whose exit was not
 * yet seen, waiting up to ten seconds, and closes the pipe.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace tevra::test {

ChildProcess::ChildProcess(std::vector<std::string> argv,
                           std::vector<std::pair<std::string, std::string>> env,
                           std::string stderr_file) {
    // A map merges the overrides over the inherited variables, so a given name replaces the
    // inherited one instead of appearing twice; the result is sorted by name.
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string kv = *e;
        auto eq = kv.find('=');
        if (eq != std::string::npos) vars[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (auto& [k, v] : env) vars[k] = v;
    std::vector<std::string> env_text;
    for (auto& [k, v] : vars) env_text.push_back(k + "=" + v);
    std::vector<char*> envp;
    // These pointers point into `env_text` and `argv`, which stay alive until the spawn returns.
    for (auto& s : env_text) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);

    int pipe_fds[2];
    // O_CLOEXEC keeps both pipe ends out of the child; the dup2 action still gives the child the
    // write end as descriptor 1, since dup2 clears close-on-exec on the new descriptor.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    if (!stderr_file.empty()) {
        posix_spawn_file_actions_addopen(&actions, 2, stderr_file.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    // `args[0]` is taken as a path as given; posix_spawn does not search PATH.
    int rc = ::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
    // The parent's write end is closed right after, so reads see end of file once the child and
    // anything holding its output close it.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    if (rc != 0) {
        ::close(pipe_fds[0]);
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
    }
    out_fd_ = pipe_fds[0];
}

ChildProcess::~ChildProcess() {
    if (!exit_code_) {
        kill_now();
        wait_exit(std::chrono::seconds(10));
    }
    if (out_fd_ >= 0) ::close(out_fd_);
}

std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto nl = buffered_.find('\n');
        if (nl != std::string::npos) {
            std::string line = buffered_.substr(0, nl);
            buffered_.erase(0, nl + 1);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd p{out_fd_, POLLIN, 0};
        // A poll timeout or error loops back to the deadline check, so a read only follows
        // readable data.
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buf[4096];
        ssize_t n = ::read(out_fd_, buf, sizeof(buf));
        // End of file or a read error: a partial last line is handed out once, nullopt after that.
        if (n <= 0) {
            if (buffered_.empty()) return std::nullopt;
            std::string last = std::move(buffered_);  // a last line without LF
            buffered_.clear();
            return last;
        }
        buffered_.append(buf, static_cast<std::size_t>(n));
    }
}

std::optional<int> ChildProcess::wait_exit(std::chrono::milliseconds limit) {
    if (exit_code_) return exit_code_;
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            // A child ended by a signal reports 128 plus the signal number, as shells do; SIGKILL
            // from `kill_now` gives 137.
            exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return exit_code_;
        }
        // A waitpid error gives up at once; otherwise it polls every 20 ms until the deadline.
        if (r < 0 || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void ChildProcess::kill_now() {
    // Does nothing once an exit is recorded, so a pid already reaped is not signalled.
    if (!exit_code_ && pid_ > 0) ::kill(pid_, SIGKILL);
}

}  // namespace tevra::test
