#include "platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/unique_fd.h"
#include "platform/user_dirs.h"

namespace tevra::platform {
namespace {

// Bounds on what one hand-over may take. The running launcher gives each connection a whole
// time limit (a process of the same user that sends a byte now and then must not hold the door
// shut for later starts); a later start waits for the answer long enough for the running launcher
// to get past a few such connections first.
constexpr std::size_t kMaxMessage = 64 * 1024;
constexpr int kIoTimeoutMs = 3000;
constexpr int kAnswerWaitMs = 10000;
constexpr auto kHandOverLimit = std::chrono::milliseconds(2000);

using Steady = std::chrono::steady_clock;

using Fd = UniqueFd;

std::string errno_text() { return system_error_text(errno); }

Result<sockaddr_un> address_of(const std::filesystem::path& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string& p = path.native();
    if (p.size() >= sizeof(addr.sun_path)) return Error::other("socket path too long: " + p);
    std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
    return addr;
}

bool wait_for(int fd, short events, int timeout_ms = kIoTimeoutMs) {
    pollfd p{fd, events, 0};
    int rc;
    while ((rc = ::poll(&p, 1, timeout_ms)) < 0 && errno == EINTR) {
    }
    return rc > 0;
}

// Waits for `events` until `deadline`; false once it has passed.
bool wait_until(int fd, short events, Steady::time_point deadline) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - Steady::now()).count();
    return left > 0 && wait_for(fd, events, static_cast<int>(left));
}

// cwd, then each argument, each ended by NUL.
std::string encode(const std::vector<std::string>& argv, const std::string& cwd) {
    std::string out = cwd;
    out += '\0';
    for (const auto& a : argv) {
        out += a;
        out += '\0';
    }
    return out;
}

// Hands over to a listener; false when nobody listens there.
Result<bool> hand_over(const sockaddr_un& addr, const std::string& message) {
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) return Error::other("socket: " + errno_text());
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) {
        if (errno == ECONNREFUSED || errno == ENOENT) return false;
        return Error::other("cannot reach the running launcher: " + errno_text());
    }
    std::size_t sent = 0;
    while (sent < message.size()) {
        if (!wait_for(fd.get(), POLLOUT))
            return Error::other("the running launcher does not answer");
        ssize_t n = ::send(fd.get(), message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            return Error::other("cannot hand over to the running launcher: " + errno_text());
        sent += static_cast<std::size_t>(n);
    }
    ::shutdown(fd.get(), SHUT_WR);
    char ack[3] = {};
    if (!wait_for(fd.get(), POLLIN, kAnswerWaitMs) || ::recv(fd.get(), ack, 2, 0) != 2 ||
        std::string(ack, 2) != "ok") {
        return Error::other("the running launcher did not take the hand-over");
    }
    return true;
}

}  // namespace

Result<std::filesystem::path> instance_socket_path() {
    std::filesystem::path folder;
    if (auto runtime = runtime_dir()) {
        folder = *runtime / "tevra-launcher";
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            return Error::other("cannot create " + folder.string() + ": " + errno_text());
        }
        struct stat st {};
        if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
            return Error::other(folder.string() + " is not a private folder of this user");
        }
        if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
            return Error::other("cannot make " + folder.string() + " private: " + errno_text());
        }
    } else {
        auto temp = private_temp_dir();
        if (!temp) return temp.error();
        folder = *temp;
    }
    return folder / "instance.sock";
}

Result<InstanceClaim> claim_single_instance(const std::filesystem::path& socket_path,
                                            const std::vector<std::string>& argv,
                                            const std::string& cwd, SecondStartHandler handler) {
    auto addr = address_of(socket_path);
    if (!addr) return addr.error();
    std::string message = encode(argv, cwd);
    if (message.size() > kMaxMessage) return Error::other("the command line is too long");

    // Two tries: a start that loses the race to bind finds the winner listening.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto handed = hand_over(*addr, message);
        if (!handed) return handed.error();
        if (*handed) return InstanceClaim{nullptr, true};

        // Nobody listens: a socket file left by a crashed run goes.
        ::unlink(socket_path.c_str());
        Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (fd.get() < 0) return Error::other("socket: " + errno_text());
        mode_t old_mask = ::umask(077);
        int rc = ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof(*addr));
        ::umask(old_mask);
        if (rc != 0) {
            if (errno == EADDRINUSE) continue;
            return Error::other("cannot listen on " + socket_path.string() + ": " + errno_text());
        }
        if (::listen(fd.get(), 16) != 0) return Error::other("listen: " + errno_text());
        InstanceClaim claim;
        claim.listener =
            std::make_unique<InstanceListener>(fd.release(), socket_path, std::move(handler));
        return claim;
    }
    return Error::other("cannot become the running launcher nor reach it");
}

InstanceListener::InstanceListener(int listen_fd, std::filesystem::path socket_path,
                                   SecondStartHandler handler)
    : listen_fd_(listen_fd), socket_path_(std::move(socket_path)), handler_(std::move(handler)) {
    if (::pipe2(stop_pipe_, O_CLOEXEC) != 0) stop_pipe_[0] = stop_pipe_[1] = -1;
    thread_ = std::thread([this] { serve(); });
}

InstanceListener::~InstanceListener() {
    if (stop_pipe_[1] >= 0) {
        char b = 1;
        while (::write(stop_pipe_[1], &b, 1) < 0 && errno == EINTR) {
        }
    }
    if (thread_.joinable()) thread_.join();
    ::close(listen_fd_);
    if (stop_pipe_[0] >= 0) ::close(stop_pipe_[0]);
    if (stop_pipe_[1] >= 0) ::close(stop_pipe_[1]);
    ::unlink(socket_path_.c_str());
}

void InstanceListener::serve() {
    for (;;) {
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
        int rc = ::poll(fds, stop_pipe_[0] >= 0 ? 2 : 1, -1);
        if (rc < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (stop_pipe_[0] >= 0 && (fds[1].revents & POLLIN)) return;
        if (!(fds[0].revents & POLLIN)) continue;
        Fd conn(::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC));
        if (conn.get() < 0) continue;  // a failed accept does not stop the listener

        ucred cred{};
        socklen_t len = sizeof(cred);
        if (::getsockopt(conn.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 ||
            cred.uid != ::getuid()) {
            continue;
        }
        std::string message;
        char buf[4096];
        bool complete = false;
        const auto deadline = Steady::now() + kHandOverLimit;
        while (message.size() <= kMaxMessage && wait_until(conn.get(), POLLIN, deadline)) {
            ssize_t n = ::recv(conn.get(), buf, sizeof(buf), 0);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) break;
            if (n == 0) {
                complete = true;
                break;
            }
            message.append(buf, static_cast<std::size_t>(n));
        }
        if (!complete || message.size() > kMaxMessage || message.empty() || message.back() != '\0')
            continue;
        std::vector<std::string> parts;
        std::size_t start = 0;
        for (std::size_t i = 0; i < message.size(); ++i) {
            if (message[i] == '\0') {
                parts.emplace_back(message, start, i - start);
                start = i + 1;
            }
        }
        std::string cwd = parts.front();
        std::vector<std::string> argv(parts.begin() + 1, parts.end());
        ::send(conn.get(), "ok", 2, MSG_NOSIGNAL);
        handler_(argv, cwd);
    }
}

}  // namespace tevra::platform
