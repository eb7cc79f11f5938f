#include "platform/program_handoff.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "platform/unique_fd.h"

namespace tevra::platform {
namespace {

// Write ends of the pipes whose end-of-file tells each waiting helper that this process is gone.
// They stay open until the process ends; nothing ever writes to them.
std::mutex g_exit_pipes_lock;
std::vector<int> g_exit_pipes;

std::string errno_text(int err) { return system_error_text(err); }

// Runs in the helper after fork(): only async-signal-safe calls from here on.
[[noreturn]] void helper_after_fork(int wait_fd, int keep_open_fd, const char* path,
                                    char* const* argv) {
    ::close(keep_open_fd);
    if (::setsid() < 0) ::_exit(126);
    // Fork once more so that the program is not the session leader and is not our child.
    const pid_t grandchild = ::fork();
    if (grandchild != 0) ::_exit(grandchild < 0 ? 126 : 0);

    const int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd < 0) ::_exit(126);
    ::dup2(null_fd, 0);
    ::dup2(null_fd, 1);
    ::dup2(null_fd, 2);
    if (null_fd > 2) ::close(null_fd);

    char byte = 0;
    while (true) {
        const ssize_t n = ::read(wait_fd, &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        break;  // end of file: the launcher has ended
    }
    ::close_range(3, ~0U, 0);

    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &defaults, nullptr);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    ::execv(path, argv);
    ::_exit(127);
}

}  // namespace

Status start_after_exit(const std::vector<std::string>& argv) {
    if (argv.empty()) return Error::other("no program to start");
    const std::string& path = argv.front();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return Error::disk("cannot start " + path + ": " + errno_text(errno));
    }
    if (!S_ISREG(st.st_mode) || ::access(path.c_str(), X_OK) != 0) {
        return Error::disk("cannot start " + path + ": it is not an executable file");
    }

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return Error::other("cannot prepare the installer's start: " + errno_text(errno));
    }
    const pid_t child = ::fork();
    if (child < 0) {
        const int err = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        return Error::other("cannot start the installer: " + errno_text(err));
    }
    if (child == 0) helper_after_fork(fds[0], fds[1], path.c_str(), args.data());

    ::close(fds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ::close(fds[1]);
        return Error::other("cannot start the installer: its helper process failed");
    }
    std::lock_guard lock(g_exit_pipes_lock);
    g_exit_pipes.push_back(fds[1]);
    return {};
}

}  // namespace tevra::platform
