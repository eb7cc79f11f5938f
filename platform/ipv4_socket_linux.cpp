/*
 * Wraps Linux IPv4 sockets behind Ipv4Endpoint and Ipv4Socket. Endpoints keep address and port in
 * host byte order, and these are converted only in to_sockaddr and where kernel addresses are read
 * back. The factories create, bind, and then connect or listen; on failure they set the error_code
 * out parameter and return an unopened socket, so callers check is_open or the code instead of
 * catching. Receive paths restart after EINTR and report an expired socket time limit as
 * timed_out, and datagram reads pass MSG_TRUNC so callers learn a datagram's real length. The free
 * functions at the end walk this process's own descriptors in /proc/self/fd to find and end TCP
 * connections on one local port.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/ipv4_socket.h"

namespace tevra::platform {
namespace {

// Must run straight after the failing call, before anything else can overwrite errno.
std::error_code last_error() { return {errno, std::generic_category()}; }

sockaddr_in to_sockaddr(const Ipv4Endpoint& e) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(e.port);
    a.sin_addr.s_addr = htonl(e.address);
    return a;
}

// Both receive paths report a time limit the same way, whatever errno the kernel used.
std::error_code receive_error() {
    // An expired SO_RCVTIMEO or SO_SNDTIMEO on a blocking socket shows up as EAGAIN or
    // EWOULDBLOCK. write_all uses this mapping for send failures as well.
    if (errno == EAGAIN || errno == EWOULDBLOCK) return std::make_error_code(std::errc::timed_out);
    return last_error();
}

// Splits milliseconds into a timeval, so 2500 ms gives tv_sec 2 and tv_usec 500000. A zero timeout
// means no limit for these socket options.
void set_timeout(int fd, int option, std::chrono::milliseconds timeout, std::error_code& ec) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    if (setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) != 0) ec = last_error();
}

// Returns a bound descriptor the caller owns, or -1 with ec set, closing the socket itself when
// bind fails.
int bound_socket(int type, const Ipv4Endpoint& local, std::error_code& ec) {
    int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        ec = last_error();
        return -1;
    }
    sockaddr_in a = to_sockaddr(local);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ec = last_error();
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::optional<Ipv4Endpoint> Ipv4Endpoint::parse(const std::string& address_text,
                                                std::uint16_t port) {
    in_addr a{};
    if (inet_pton(AF_INET, address_text.c_str(), &a) != 1) return std::nullopt;
    return Ipv4Endpoint{ntohl(a.s_addr), port};
}

std::string Ipv4Endpoint::address_text() const {
    in_addr a{};
    a.s_addr = htonl(address);
    char buf[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}

void Ipv4Socket::close() { fd_.close(); }

// INADDR_ANY receives on every interface. With port 0 the kernel picks the port, which local_port
// reads back.
Ipv4Socket Ipv4Socket::udp_bound(std::uint16_t port, std::error_code& ec) {
    return Ipv4Socket(bound_socket(SOCK_DGRAM, {INADDR_ANY, port}, ec));
}

Ipv4Socket Ipv4Socket::udp_bound_to(const Ipv4Endpoint& local, std::error_code& ec) {
    return Ipv4Socket(bound_socket(SOCK_DGRAM, local, ec));
}

Ipv4Socket Ipv4Socket::tcp_listening_on(const Ipv4Endpoint& local, int backlog,
                                        std::error_code& ec) {
    int fd = bound_socket(SOCK_STREAM, local, ec);
    if (fd < 0) return {};
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::listen(fd, backlog) != 0) {
        ec = last_error();
        ::close(fd);
        return {};
    }
    return Ipv4Socket(fd);
}

// Binds to a kernel-chosen port, then connect fixes the peer so plain send and read exchange
// datagrams with `to` alone.
Ipv4Socket Ipv4Socket::udp_connected(const Ipv4Endpoint& to, std::error_code& ec) {
    Ipv4Socket sock(bound_socket(SOCK_DGRAM, {INADDR_ANY, 0}, ec));
    if (!sock.is_open()) return {};
    sockaddr_in a = to_sockaddr(to);
    if (::connect(sock.fd_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ec = last_error();
        // Returning here drops `sock`, which owns the descriptor bound above.
        return {};
    }
    return sock;
}

Ipv4Socket Ipv4Socket::tcp_listening(std::uint16_t port, int backlog, std::error_code& ec) {
    int fd = bound_socket(SOCK_STREAM, {INADDR_ANY, port}, ec);
    if (fd < 0) return {};
    if (::listen(fd, backlog) != 0) {
        ec = last_error();
        ::close(fd);
        return {};
    }
    return Ipv4Socket(fd);
}

// Connects in non-blocking mode so the handshake wait can be bounded by `timeout`, then switches
// the socket back to blocking mode.
Ipv4Socket Ipv4Socket::tcp_connect(const Ipv4Endpoint& to, std::chrono::milliseconds timeout,
                                   std::error_code& ec) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        ec = last_error();
        return {};
    }
    Ipv4Socket sock(fd);
    sockaddr_in a = to_sockaddr(to);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        // EINPROGRESS only means the handshake is under way; any other errno is a failure at once.
        if (errno != EINPROGRESS) {
            ec = last_error();
            return {};
        }
        pollfd p{fd, POLLOUT, 0};
        // The socket turns writable when the handshake ends, whether it succeeded or failed.
        int ready = ::poll(&p, 1, static_cast<int>(timeout.count()));
        if (ready == 0) {
            ec = std::make_error_code(std::errc::timed_out);
            return {};
        }
        if (ready < 0) {
            ec = last_error();
            return {};
        }
        int err = 0;
        socklen_t len = sizeof err;
        // SO_ERROR carries the handshake's outcome: 0 on success, otherwise a code such as
        // ECONNREFUSED.
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
        if (err != 0) {
            ec = {err, std::generic_category()};
            return {};
        }
    }
    // Blocking from here on; reads and writes use the socket's own time limits.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return sock;
}

// After udp_bound with port 0, this tells which port the kernel chose.
std::uint16_t Ipv4Socket::local_port(std::error_code& ec) const {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ec = last_error();
        return 0;
    }
    return ntohs(a.sin_port);
}

// sockaddr_storage has room for any address family. `peer` is filled only for an IPv4 peer;
// otherwise it is left untouched and peer_ipv4 is false.
Ipv4Socket Ipv4Socket::accept(Ipv4Endpoint& peer, bool& peer_ipv4, std::error_code& ec) {
    sockaddr_storage s{};
    socklen_t len = sizeof s;
    int fd = ::accept4(fd_.get(), reinterpret_cast<sockaddr*>(&s), &len, SOCK_CLOEXEC);
    if (fd < 0) {
        ec = last_error();
        return {};
    }
    peer_ipv4 = s.ss_family == AF_INET;
    if (peer_ipv4) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&s);
        peer = {ntohl(in->sin_addr.s_addr), ntohs(in->sin_port)};
    }
    return Ipv4Socket(fd);
}

void Ipv4Socket::set_broadcast(std::error_code& ec) {
    int on = 1;
    if (setsockopt(fd_.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) ec = last_error();
}

// Reads the current flags so that only O_NONBLOCK changes, and skips F_SETFL when the flag already
// has the wanted value.
void Ipv4Socket::set_nonblocking(bool on, std::error_code& ec) {
    int flags = fcntl(fd_.get(), F_GETFL);
    if (flags < 0) {
        ec = last_error();
        return;
    }
    int wanted = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    if (wanted != flags && fcntl(fd_.get(), F_SETFL, wanted) != 0) ec = last_error();
}

void Ipv4Socket::set_no_delay(std::error_code& ec) {
    int on = 1;
    if (setsockopt(fd_.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) ec = last_error();
}

// A zero linger time makes close discard unsent data and reset the connection instead of ending it
// normally.
void Ipv4Socket::set_reset_on_close(std::error_code& ec) {
    linger l{};
    l.l_onoff = 1;
    l.l_linger = 0;
    if (setsockopt(fd_.get(), SOL_SOCKET, SO_LINGER, &l, sizeof l) != 0) ec = last_error();
}

void Ipv4Socket::shutdown_both() {
    // Unlike close, this leaves the descriptor valid, so another thread still using it sees end of
    // stream rather than a reused number.
    if (fd_.valid()) ::shutdown(fd_.get(), SHUT_RDWR);
}

// Splits microseconds into a timeval, so 1500000 us gives 1 s and 500000 us.
void Ipv4Socket::set_read_timeout_us(std::chrono::microseconds timeout, std::error_code& ec) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000000);
    tv.tv_usec = static_cast<suseconds_t>(timeout.count() % 1000000);
    if (setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) ec = last_error();
}

// Returns the bytes the kernel took, which may be fewer than data.size(). MSG_NOSIGNAL turns a
// closed peer into an EPIPE error instead of SIGPIPE. A full buffer on a non-blocking socket is
// reported as operation_would_block, not timed_out.
std::size_t Ipv4Socket::send(std::span<const std::uint8_t> data, std::error_code& ec) {
    ssize_t put;
    do {
        put = ::send(fd_.get(), data.data(), data.size(), MSG_NOSIGNAL);
    } while (put < 0 && errno == EINTR);
    if (put < 0) {
        ec = (errno == EAGAIN || errno == EWOULDBLOCK)
                 ? std::make_error_code(std::errc::operation_would_block)
                 : last_error();
        return 0;
    }
    return static_cast<std::size_t>(put);
}

// The result can exceed out.size(); for example, a 2000-byte datagram read into 1500 bytes returns
// 2000, and the caller must compare the two.
std::size_t Ipv4Socket::receive_datagram(std::span<std::uint8_t> out, std::error_code& ec) {
    ssize_t got;
    do {
        // MSG_TRUNC answers the datagram's real length: Linux cuts a longer datagram silently
        // where other systems fail the read, and the callers must see the difference.
        got = ::recv(fd_.get(), out.data(), out.size(), MSG_TRUNC);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        ec = receive_error();
        return 0;
    }
    return static_cast<std::size_t>(got);
}

// A single send, so the result may be a partial count.
std::size_t Ipv4Socket::write_some(std::span<const std::uint8_t> data, std::error_code& ec) {
    return send(data, ec);
}

void Ipv4Socket::set_read_timeout(std::chrono::milliseconds timeout, std::error_code& ec) {
    set_timeout(fd_.get(), SO_RCVTIMEO, timeout, ec);
}

void Ipv4Socket::set_write_timeout(std::chrono::milliseconds timeout, std::error_code& ec) {
    set_timeout(fd_.get(), SO_SNDTIMEO, timeout, ec);
}

// Sends one datagram; only failure is reported, not the byte count.
void Ipv4Socket::send_to(std::span<const std::uint8_t> data, const Ipv4Endpoint& to,
                         std::error_code& ec) {
    sockaddr_in a = to_sockaddr(to);
    if (::sendto(fd_.get(), data.data(), data.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&a),
                 sizeof a) < 0) {
        ec = last_error();
    }
}

// `from` is written only for an IPv4 sender, so a caller reads it only when from_ipv4 is true.
std::size_t Ipv4Socket::receive_from(std::span<std::uint8_t> out, Ipv4Endpoint& from,
                                     bool& from_ipv4, std::error_code& ec) {
    sockaddr_storage s{};
    socklen_t len = sizeof s;
    ssize_t got;
    do {
        got = ::recvfrom(fd_.get(), out.data(), out.size(), MSG_TRUNC,
                         reinterpret_cast<sockaddr*>(&s), &len);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        ec = receive_error();
        return 0;
    }
    from_ipv4 = s.ss_family == AF_INET;
    if (from_ipv4) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&s);
        from = {ntohl(in->sin_addr.s_addr), ntohs(in->sin_port)};
    }
    // With MSG_TRUNC the datagram's real length comes back, so an oversized one is not mistaken
    // for its first bytes.
    return static_cast<std::size_t>(got);
}

// A return of 0 with ec untouched means the peer ended the stream, or out was empty.
std::size_t Ipv4Socket::read(std::span<std::uint8_t> out, std::error_code& ec) {
    ssize_t got;
    do {
        got = ::recv(fd_.get(), out.data(), out.size(), 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        ec = receive_error();
        return 0;
    }
    return static_cast<std::size_t>(got);
}

// Loops until every byte is out. An expired SO_SNDTIMEO ends it as timed_out with part of the data
// already sent.
void Ipv4Socket::write_all(std::span<const std::uint8_t> data, std::error_code& ec) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t put = ::send(fd_.get(), data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (put < 0) {
            if (errno == EINTR) continue;
            ec = receive_error();
            return;
        }
        done += static_cast<std::size_t>(put);
    }
}

// Returns positions into `sockets`, not descriptors. A timeout and a poll failure both give an
// empty list.
std::vector<std::size_t> wait_readable(std::span<const Ipv4Socket* const> sockets,
                                       std::chrono::milliseconds timeout) {
    std::vector<pollfd> fds;
    fds.reserve(sockets.size());
    for (const Ipv4Socket* s : sockets) fds.push_back({s->native_handle(), POLLIN, 0});
    std::vector<std::size_t> ready;
    int n = ::poll(fds.data(), fds.size(), static_cast<int>(timeout.count()));
    if (n <= 0) return ready;
    for (std::size_t i = 0; i < fds.size(); ++i) {
        // Errors and hangups count as ready, so the caller's next read reports them instead of the
        // socket being skipped.
        if (fds[i].revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL)) ready.push_back(i);
    }
    return ready;
}

namespace {

// Covers IPv4 and IPv6 sockets alike; other families give no port.
std::optional<std::uint16_t> port_of(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET) {
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    }
    if (address.ss_family == AF_INET6) {
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    }
    return std::nullopt;
}

// The local and peer ports of a connected TCP socket; none for anything else.
std::optional<std::pair<std::uint16_t, std::uint16_t>> connection_ports(int fd) {
    // SO_TYPE filters out datagram sockets and descriptors that are no socket at all, such as
    // files or pipes.
    int type = 0;
    socklen_t type_length = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &type_length) != 0 || type != SOCK_STREAM) {
        return std::nullopt;
    }
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) return std::nullopt;
    sockaddr_storage peer{};
    length = sizeof peer;
    // getpeername fails on listening and unconnected sockets, which leaves only established
    // connections.
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return std::nullopt;
    auto local_port = port_of(local);
    auto peer_port = port_of(peer);
    if (!local_port || !peer_port) return std::nullopt;
    return std::make_pair(*local_port, *peer_port);
}

}  // namespace

// Each entry in /proc/self/fd is named by a descriptor number. The list can be out of date by the
// time it is used, which is why the end_own_connection functions check the ports again.
std::vector<OwnConnection> own_connections_on_port(std::uint16_t local_port) {
    std::vector<OwnConnection> out;
    std::error_code ec;
    // An error opening or advancing the listing just ends the loop with what was found so far.
    for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        int fd = -1;
        try {
            // Any entry that is not a number is skipped by the catch below.
            fd = std::stoi(name);
        } catch (...) {
            continue;
        }
        auto ports = connection_ports(fd);
        if (ports && ports->first == local_port) out.push_back({fd, ports->second});
    }
    return out;
}

// The ports are checked again because the descriptor may have been closed and its number reused
// since listing. The farewell is sent without waiting, so it may go out in part or not at all.
// Shutdown rather than close keeps the owner's descriptor valid while its reads see the end.
void end_own_connection(const OwnConnection& connection, std::uint16_t local_port,
                        std::string_view farewell) {
    auto ports = connection_ports(connection.fd);
    if (!ports || ports->first != local_port || ports->second != connection.peer_port) return;
    if (!farewell.empty())
        (void)::send(connection.fd, farewell.data(), farewell.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    ::shutdown(connection.fd, SHUT_RDWR);
}

// Half-closes the sending side so the peer sees the end, then reads and drops incoming bytes until
// `silence` passes with nothing new, the peer closes, or `limit` runs out. For example, with
// silence 200 ms and limit 1000 ms, a peer that keeps talking is cut off after one second.
void end_own_connection_after_answer(const OwnConnection& connection, std::uint16_t local_port,
                                     std::chrono::milliseconds silence,
                                     std::chrono::milliseconds limit) {
    auto ports = connection_ports(connection.fd);
    if (!ports || ports->first != local_port || ports->second != connection.peer_port) return;
    ::shutdown(connection.fd, SHUT_WR);
    std::vector<char> dropped(64 * 1024);
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Rounding up counts 0.4 ms left as 1 ms, so the last fraction is still waited for instead
        // of ending early.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{connection.fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(std::min(left, silence).count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        // MSG_DONTWAIT keeps a spurious wake-up from blocking past the deadline.
        const ssize_t n = ::recv(connection.fd, dropped.data(), dropped.size(), MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        // n == 0 means the peer closed, and any other failure also ends the drain.
        if (n <= 0) break;
    }
    ::shutdown(connection.fd, SHUT_RDWR);
    // What had come in before is dropped too (more is refused now), so the owner's next read
    // finds the end at once rather than a stale part of the body.
    while (::recv(connection.fd, dropped.data(), dropped.size(), MSG_DONTWAIT) > 0) {
    }
}

}  // namespace tevra::platform
