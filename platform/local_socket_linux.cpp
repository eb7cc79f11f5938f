/*
 * Implements the local pipe sockets with Unix stream sockets in a per-user folder. Descriptors are
 * opened non-blocking, and the waits go through poll_one with a deadline, so reads, writes and
 * accepts block no longer than the caller allows. connect_to_game checks the folder with lstat
 * before connecting and the server's credentials after, and maps each failure to a
 * GamePipeRefusal. LocalListener owns the socket path it bound and unlinks it on close,
 * destruction or move assignment; moving clears the source's path so that only one object removes
 * it.
 */
#include "platform/local_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/user_dirs.h"

namespace tevra::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Returns the revents (positive), 0 on timeout, or -1 on error. After EINTR it polls again with
// only the time left, so signals do not stretch the wait, and a passed deadline is clamped to 0 so
// poll returns at once.
int poll_one(int fd, short events, std::chrono::milliseconds wait) {
    pollfd p{fd, events, 0};
    auto deadline = Clock::now() + wait;
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        int got = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return got;
        return p.revents;
    }
}

// sun_path needs room for a terminating NUL, which the memset supplies, so a path as long as
// sun_path (108 bytes on Linux) or longer is rejected.
bool address_of(const std::filesystem::path& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    const std::string& s = path.native();
    if (s.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, s.data(), s.size());
    return true;
}

// The folder must be a real folder of this user that nobody else can enter.
bool folder_is_private(const std::filesystem::path& folder) {
    // lstat does not follow links, so a symlink fails S_ISDIR. The 077 mask requires all group and
    // other bits to be zero: 0700 passes and 0750 fails.
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace

std::optional<std::filesystem::path> game_pipe_folder() {
    auto run = runtime_dir();
    if (!run) return std::nullopt;
    return *run / "tevra-pipes";
}

std::optional<std::filesystem::path> game_pipe_path(std::string_view base, std::uint32_t pid) {
    auto folder = game_pipe_folder();
    if (!folder) return std::nullopt;
    // For example, base "x" and pid 4321 give "<folder>/x-4321".
    return *folder / (std::string(base) + "-" + std::to_string(pid));
}

void LocalStream::close() { fd_.close(); }

std::pair<LocalStream, std::optional<GamePipeRefusal>> LocalStream::connect_to_game(
    const std::filesystem::path& path, std::uint32_t server_pid) {
    // The folder is checked before connecting. An absent folder counts as Missing; one that exists
    // but is not private, or cannot be examined, counts as Unsafe.
    if (!folder_is_private(path.parent_path())) {
        struct stat st {};
        bool missing = ::lstat(path.parent_path().c_str(), &st) != 0 && errno == ENOENT;
        return {LocalStream(), missing ? GamePipeRefusal::Missing : GamePipeRefusal::Unsafe};
    }
    sockaddr_un addr{};
    if (!address_of(path, addr)) return {LocalStream(), GamePipeRefusal::Failed};
    // A non-blocking connect on a Unix stream socket completes at once or fails, and EAGAIN means
    // the server's queue is full.
    LocalStream s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!s.is_open()) return {LocalStream(), GamePipeRefusal::Failed};
    int rc;
    do {
        rc = ::connect(s.fd_.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        switch (errno) {
            // A socket nobody listens on any more is what a game or add-on that ended without
            // cleaning up leaves behind: there is no pipe.
            case ENOENT:
            case ECONNREFUSED: return {LocalStream(), GamePipeRefusal::Missing};
            case EAGAIN: return {LocalStream(), GamePipeRefusal::Busy};
            default: return {LocalStream(), GamePipeRefusal::Failed};
        }
    }
    // The kernel records the listening server's pid and uid. A mismatch in either, or a short
    // answer, refuses the connection; the stream is dropped on return.
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (::getsockopt(s.fd_.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 ||
        len != sizeof cred || cred.pid <= 0 || static_cast<std::uint32_t>(cred.pid) != server_pid ||
        cred.uid != ::geteuid()) {
        return {LocalStream(), GamePipeRefusal::WrongPeer};
    }
    return {std::move(s), std::nullopt};
}

std::pair<LocalStream, LocalStream> LocalStream::pair(std::error_code& ec) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0) {
        ec = std::error_code(errno, std::generic_category());
        return {};
    }
    ec.clear();
    return {LocalStream(fds[0]), LocalStream(fds[1])};
}

// For example, with out "ab", max 10 and 3 bytes arriving, out grows to 12, recv writes 3, and out
// shrinks back to 5. A hangup wakes poll, and the recv that follows returns 0, which is reported
// as Closed.
ReadOutcome LocalStream::read_some(std::string& out, std::size_t max,
                                   std::chrono::milliseconds wait) {
    if (!fd_.valid()) return ReadOutcome::Closed;
    int ready = poll_one(fd_.get(), POLLIN, wait);
    if (ready < 0) return ReadOutcome::Closed;
    if (ready == 0) return ReadOutcome::Nothing;
    std::size_t old = out.size();
    out.resize(old + max);
    ssize_t got;
    do {
        got = ::recv(fd_.get(), out.data() + old, max, MSG_DONTWAIT);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        out.resize(old);
        // Readiness can vanish between poll and recv; that case counts as Nothing, not as a closed
        // peer.
        return (errno == EAGAIN || errno == EWOULDBLOCK) ? ReadOutcome::Nothing
                                                         : ReadOutcome::Closed;
    }
    out.resize(old + static_cast<std::size_t>(got));
    return got == 0 ? ReadOutcome::Closed : ReadOutcome::Data;
}

// The deadline covers the whole call, not each wait, so a peer that takes one byte at a time still
// cannot hold it past `limit`.
bool LocalStream::write_all(std::string_view bytes, std::chrono::milliseconds limit) {
    if (!fd_.valid()) return false;
    auto deadline = Clock::now() + limit;
    while (!bytes.empty()) {
        ssize_t put = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (put > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(put));
            continue;
        }
        if (put < 0 && errno == EINTR) continue;
        if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return false;
            int ready = poll_one(fd_.get(), POLLOUT, left);
            // POLLERR or POLLHUP means the peer can no longer take data.
            if (ready <= 0 || (ready & (POLLERR | POLLHUP))) return false;
            continue;
        }
        return false;
    }
    return true;
}

std::optional<std::uint32_t> LocalStream::peer_pid() const {
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (!fd_.valid() || ::getsockopt(fd_.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 ||
        cred.pid <= 0)
        return std::nullopt;
    return static_cast<std::uint32_t>(cred.pid);
}

LocalListener::~LocalListener() { close(); }

// A moved-from path is not guaranteed to be empty, so it is cleared to keep the source's close
// from unlinking the socket this object now owns.
LocalListener::LocalListener(LocalListener&& other) noexcept
    : fd_(std::move(other.fd_)), queue_filler_(std::move(other.queue_filler_)),
      path_(std::move(other.path_)) {
    other.path_.clear();
}

LocalListener& LocalListener::operator=(LocalListener&& other) noexcept {
    if (this != &other) {
        // Releases this object's own socket and path first, so they are not left behind when
        // overwritten.
        close();
        fd_ = std::move(other.fd_);
        queue_filler_ = std::move(other.queue_filler_);
        path_ = std::move(other.path_);
        other.path_.clear();
    }
    return *this;
}

// mkdir creates only the last folder, so the runtime folder must already exist; an existing folder
// still has to pass the privacy check.
LocalListener LocalListener::listen_at(const std::filesystem::path& path, int backlog,
                                       std::error_code& ec) {
    LocalListener out;
    std::filesystem::path folder = path.parent_path();
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        ec = std::error_code(errno, std::generic_category());
        return out;
    }
    if (!folder_is_private(folder)) {
        ec = std::make_error_code(std::errc::permission_denied);
        return out;
    }
    sockaddr_un addr{};
    if (!address_of(path, addr)) {
        ec = std::make_error_code(std::errc::filename_too_long);
        return out;
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        ec = std::error_code(errno, std::generic_category());
        return out;
    }
    ::unlink(path.c_str());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd, backlog) != 0) {
        ec = std::error_code(errno, std::generic_category());
        ::close(fd);
        return out;
    }
    ec.clear();
    out.fd_ = UniqueFd(fd);
    out.path_ = path;
    return out;
}

// When no client arrives in time, the result is an unopened stream with ec clear. A client gone
// between poll and accept4 (EAGAIN), or EINTR, is treated the same way.
LocalStream LocalListener::accept(std::chrono::milliseconds wait, std::error_code& ec) {
    ec.clear();
    if (!fd_.valid()) {
        ec = std::make_error_code(std::errc::bad_file_descriptor);
        return LocalStream();
    }
    int ready = poll_one(fd_.get(), POLLIN, wait);
    if (ready <= 0) return LocalStream();
    int fd = ::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
        if (errno != EAGAIN && errno != EINTR) ec = std::error_code(errno, std::generic_category());
        return LocalStream();
    }
    return LocalStream(fd);
}

void LocalListener::refuse_clients() {
    if (!fd_.valid() || queue_filler_.valid()) return;
    // A server with no free instance has a full queue: room for one waiting connection, taken by
    // one of its own, so that a client's connect fails with EAGAIN.
    sockaddr_un addr{};
    if (!address_of(path_, addr) || ::listen(fd_.get(), 0) != 0) return;
    UniqueFd filler(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!filler.valid()) return;
    // This connection comes from the listener itself and is never accepted, so it keeps the single
    // queue slot taken until close.
    if (::connect(filler.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return;
    queue_filler_ = std::move(filler);
}

// Unlinking makes later connects fail with ENOENT, which connect_to_game reports as Missing.
// Clearing the path keeps a second close, or the destructor, from unlinking a socket a new
// listener has made at the same path.
void LocalListener::close() {
    queue_filler_.close();
    fd_.close();
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
}

}  // namespace tevra::platform
