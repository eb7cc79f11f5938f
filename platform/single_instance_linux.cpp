#include "platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>

#include "platform/unique_fd.h"
#include "platform/user_dirs.h"

namespace tevra::platform {
namespace {

// Bounds on what one hand-over may take. The running launcher reads every hand-over connection at
// once, each with its own byte budget and whole time limit, and keeps a bounded number open (past
// it the oldest goes): processes of the same user that connect and send a byte now and then, or
// nothing, cannot keep a later start out. A later start waits for the answer long enough for a
// busy machine.
constexpr std::size_t kMaxMessage = 64 * 1024;
constexpr int kIoTimeoutMs = 3000;
constexpr int kAnswerWaitMs = 10000;
constexpr auto kHandOverLimit = std::chrono::milliseconds(2000);
constexpr std::size_t kMaxOpenHandOvers = 32;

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
    // Waiting connections are taken in a loop until none is left.
    ::fcntl(listen_fd_, F_SETFL, ::fcntl(listen_fd_, F_GETFL) | O_NONBLOCK);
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

namespace {

// A hand-over connection being read.
struct PendingHandOver {
    Fd fd;
    std::string message;
    Steady::time_point deadline;
};

enum class ReadState { more, complete, failed };

// Reads what the peer has sent so far, without waiting: `complete` once it has ended its side
// (the message is whole), `failed` on an error or past the byte budget.
ReadState read_available(PendingHandOver& c) {
    char buf[4096];
    for (;;) {
        const ssize_t n = ::recv(c.fd.get(), buf, sizeof(buf), MSG_DONTWAIT);
        if (n > 0) {
            c.message.append(buf, static_cast<std::size_t>(n));
            if (c.message.size() > kMaxMessage) return ReadState::failed;
            continue;
        }
        if (n == 0) return ReadState::complete;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? ReadState::more : ReadState::failed;
    }
}

// The working folder and arguments of a whole message, each ended by NUL; none when it is not one.
std::optional<std::vector<std::string>> message_parts(const std::string& message) {
    if (message.empty() || message.back() != '\0') return std::nullopt;
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i < message.size(); ++i) {
        if (message[i] == '\0') {
            parts.emplace_back(message, start, i - start);
            start = i + 1;
        }
    }
    return parts;
}

// Answers a whole hand-over and gives it to `handler`.
void take(const PendingHandOver& c, const SecondStartHandler& handler) {
    auto parts = message_parts(c.message);
    if (!parts) return;
    std::string cwd = parts->front();
    std::vector<std::string> argv(parts->begin() + 1, parts->end());
    ::send(c.fd.get(), "ok", 2, MSG_NOSIGNAL | MSG_DONTWAIT);
    handler(argv, cwd);
}

// Takes the connections waiting on `listen_fd` into `open` (oldest first).
void accept_waiting(int listen_fd, std::vector<PendingHandOver>& open,
                    const SecondStartHandler& handler) {
    // At most one table's worth at a time, so the open ones are read again soon.
    for (std::size_t accepted = 0; accepted < kMaxOpenHandOvers; ++accepted) {
        Fd conn(::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (conn.get() < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;  // none waiting, or a failed accept: the listener goes on
        }
        ucred cred{};
        socklen_t len = sizeof(cred);
        if (::getsockopt(conn.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 ||
            cred.uid != ::getuid()) {
            continue;
        }
        PendingHandOver c{std::move(conn), {}, Steady::now() + kHandOverLimit};
        // A later start sends its whole message at once: what is there already is taken now.
        const ReadState state = read_available(c);
        if (state == ReadState::complete) take(c, handler);
        if (state != ReadState::more) continue;
        // The oldest has had the longest to finish.
        if (open.size() >= kMaxOpenHandOvers) open.erase(open.begin());
        open.push_back(std::move(c));
    }
}

}  // namespace

void InstanceListener::serve() {
    // Oldest first; their deadlines come in the same order.
    std::vector<PendingHandOver> open;
    std::vector<pollfd> fds;
    for (;;) {
        std::erase_if(
            open, [now = Steady::now()](const PendingHandOver& c) { return c.deadline <= now; });
        fds.assign({{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}});
        for (const auto& c : open) fds.push_back({c.fd.get(), POLLIN, 0});
        int timeout_ms = -1;
        if (!open.empty()) {
            timeout_ms = static_cast<int>(std::max<std::int64_t>(
                1,
                std::chrono::ceil<std::chrono::milliseconds>(open.front().deadline - Steady::now())
                    .count()));
        }
        const int rc = ::poll(fds.data(), fds.size(), timeout_ms);
        if (rc < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents & POLLIN) return;

        // The open connections first, so a whole hand-over is taken before new connections could
        // push it out.
        for (std::size_t i = 0; i < open.size(); ++i) {
            if (fds[i + 2].revents == 0) continue;
            const ReadState state = read_available(open[i]);
            if (state == ReadState::more) continue;
            if (state == ReadState::complete) take(open[i], handler_);
            open[i].fd.close();
        }
        std::erase_if(open, [](const PendingHandOver& c) { return !c.fd.valid(); });

        if (fds[0].revents & POLLIN) accept_waiting(listen_fd_, open, handler_);
    }
}

}  // namespace tevra::platform
