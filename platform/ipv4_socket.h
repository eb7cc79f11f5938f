// IPv4 UDP and TCP sockets: an owner of one socket with the handful of calls that LAN sharing and
// the relay tests (pings, bursts, the stream test over UDP or TCP) need. Errors come back as
// `std::error_code` with the system's error. One `Ipv4Socket` is used by one thread at a time.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/unique_fd.h"

namespace tevra::platform {

struct Ipv4Endpoint {
    std::uint32_t address = 0;  // host byte order
    std::uint16_t port = 0;

    // Dotted-quad text, e.g. "127.0.0.1"; none for anything else.
    static std::optional<Ipv4Endpoint> parse(const std::string& address_text, std::uint16_t port);
    std::string address_text() const;
    bool operator==(const Ipv4Endpoint&) const = default;
};

class Ipv4Socket {
public:
    Ipv4Socket() = default;
    Ipv4Socket(Ipv4Socket&& other) noexcept = default;
    Ipv4Socket& operator=(Ipv4Socket&& other) noexcept = default;
    Ipv4Socket(const Ipv4Socket&) = delete;
    Ipv4Socket& operator=(const Ipv4Socket&) = delete;

    // A UDP socket bound to 0.0.0.0:`port` (0: any port).
    static Ipv4Socket udp_bound(std::uint16_t port, std::error_code& ec);
    // A TCP listener on 0.0.0.0:`port` (0: any port).
    static Ipv4Socket tcp_listening(std::uint16_t port, int backlog, std::error_code& ec);
    // A UDP socket bound to exactly `local` (address and port; port 0: any port).
    static Ipv4Socket udp_bound_to(const Ipv4Endpoint& local, std::error_code& ec);
    // A TCP listener on exactly `local`.
    static Ipv4Socket tcp_listening_on(const Ipv4Endpoint& local, int backlog, std::error_code& ec);
    // A UDP socket bound to 0.0.0.0 port 0 and connected to `to`; nothing is left open when
    // either step fails.
    static Ipv4Socket udp_connected(const Ipv4Endpoint& to, std::error_code& ec);
    // A TCP connection to `to`, given up after `timeout`.
    static Ipv4Socket tcp_connect(const Ipv4Endpoint& to, std::chrono::milliseconds timeout,
                                  std::error_code& ec);

    bool is_open() const { return fd_.valid(); }
    int native_handle() const { return fd_.get(); }
    std::uint16_t local_port(std::error_code& ec) const;

    // Takes one waiting connection; `peer_ipv4` is false for a peer that is not IPv4.
    Ipv4Socket accept(Ipv4Endpoint& peer, bool& peer_ipv4, std::error_code& ec);

    void set_broadcast(std::error_code& ec);
    void set_nonblocking(bool on, std::error_code& ec);
    void set_no_delay(std::error_code& ec);
    // Closing then resets the connection (RST) instead of ending it in order.
    void set_reset_on_close(std::error_code& ec);
    // Ends a TCP connection in both directions; the socket stays open until `close`.
    void shutdown_both();
    // Read time limit with microsecond resolution; 0: no time limit.
    void set_read_timeout_us(std::chrono::microseconds timeout, std::error_code& ec);
    // 0 ms: no time limit.
    void set_read_timeout(std::chrono::milliseconds timeout, std::error_code& ec);
    void set_write_timeout(std::chrono::milliseconds timeout, std::error_code& ec);

    void send_to(std::span<const std::uint8_t> data, const Ipv4Endpoint& to, std::error_code& ec);
    // One datagram; `from_ipv4` is false when the sender is not IPv4. A timeout sets
    // std::errc::timed_out.
    std::size_t receive_from(std::span<std::uint8_t> out, Ipv4Endpoint& from, bool& from_ipv4,
                             std::error_code& ec);

    // Connected sockets: one datagram out. A send that would block on a non-blocking socket sets
    // std::errc::operation_would_block.
    std::size_t send(std::span<const std::uint8_t> data, std::error_code& ec);
    // Connected datagram socket: one datagram in. Answers the datagram's real length, which is
    // larger than `out` when the datagram did not fit (its first bytes are in `out`); callers
    // must treat that as a failed receive. A time-out, or nothing waiting on a non-blocking
    // socket, sets std::errc::timed_out.
    std::size_t receive_datagram(std::span<std::uint8_t> out, std::error_code& ec);

    // Reads what is there (0: the peer closed). A timeout sets std::errc::timed_out.
    std::size_t read(std::span<std::uint8_t> out, std::error_code& ec);
    void write_all(std::span<const std::uint8_t> data, std::error_code& ec);
    // One write of what the socket takes now (a non-blocking socket may take part or none: then
    // std::errc::operation_would_block).
    std::size_t write_some(std::span<const std::uint8_t> data, std::error_code& ec);

    void close();

private:
    explicit Ipv4Socket(int fd) : fd_(fd) {}
    UniqueFd fd_;
};

// Waits until one of `sockets` can be read (or the time passes) and answers the indexes of those
// that can; a socket that failed or hung up counts as readable.
std::vector<std::size_t> wait_readable(std::span<const Ipv4Socket* const> sockets,
                                       std::chrono::milliseconds timeout);

// A connected TCP socket of this process (IPv4 or IPv6) and the port of its peer.
struct OwnConnection {
    int fd = -1;
    std::uint16_t peer_port = 0;
};

// The connected TCP sockets of this process whose local port is `local_port`, found through the
// process's open descriptors: for a server whose library keeps the sockets to itself. Listening
// sockets are left out.
std::vector<OwnConnection> own_connections_on_port(std::uint16_t local_port);

// Ends both directions of a connection found above, when its descriptor still has that peer (a
// descriptor number may have been reused since); the owner then sees it fail and closes it.
// `farewell`, when given, is sent first without waiting (what the socket cannot take at once is
// dropped), so the peer can be told why.
void end_own_connection(const OwnConnection& connection, std::uint16_t local_port,
                        std::string_view farewell = {});

// Ends a connection found above once the server has answered a request whose body it left
// unread, so the peer still gets the answer: the way out is shut at once (the peer reads the
// answer to its end), and what the peer still sends is read and dropped, never kept, until it
// closes, sends nothing for `silence`, or `limit` has passed; then both directions end as with
// `end_own_connection`. A peer that sends its whole request before it reads (most clients do)
// would otherwise get a reset instead of the answer.
void end_own_connection_after_answer(const OwnConnection& connection, std::uint16_t local_port,
                                     std::chrono::milliseconds silence,
                                     std::chrono::milliseconds limit);

}  // namespace tevra::platform
