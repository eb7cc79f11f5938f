/*
 * Picks a free loopback port pair, the lobby port and port + 2 for the stream, then serves both on
 * one thread that polls every 20 ms until the destructor sets stopping_ and joins it. Lobby
 * connections are accepted and given nothing. Each stream connection gets stream_bytes_ bytes and
 * is then either dropped with its handle or kept until the thread ends.
 */
#include "tests/support/fake_lobby.h"

#include <stdexcept>
#include <vector>

#include "tests/support/loopback_http.h"

namespace tevra::test {

FakeLobby::FakeLobby(int stream_bytes, bool hold_open)
    : stream_bytes_(stream_bytes), hold_open_(hold_open) {
    // A lobby port whose port + 2 is free too (or, without a stream, certainly closed).
    for (int attempt = 0; attempt < 50 && !lobby_.is_open(); ++attempt) {
        std::error_code ec;
        platform::Ipv4Socket lobby = platform::Ipv4Socket::tcp_listening(0, 64, ec);
        if (ec) continue;
        std::uint16_t port = lobby.local_port(ec);
        // Port 65534 or 65535 would push port + 2 past the 16-bit range, so such a pick is tried
        // again.
        if (ec || port > 65533) continue;
        if (stream_bytes_ >= 0) {
            platform::Ipv4Socket stream = platform::Ipv4Socket::tcp_listening(port + 2, 64, ec);
            if (ec) continue;
            stream_ = std::move(stream);
        } else {
            // Make sure nothing of ours listens there; a closed port refuses.
            platform::Ipv4Socket probe = platform::Ipv4Socket::tcp_listening(port + 2, 1, ec);
            // The probe closes at the end of this attempt; binding it only proves the port was
            // free, so a connection there is refused.
            if (ec) continue;
        }
        port_ = port;
        lobby_ = std::move(lobby);
    }
    // After 50 failed picks the test gets an exception rather than a lobby without ports.
    if (!lobby_.is_open()) throw std::runtime_error("fake lobby: no pair of free ports");
    server_ = std::thread([this] { serve(); });
}

FakeLobby::~FakeLobby() {
    stopping_ = true;
    if (server_.joinable()) server_.join();
}

void FakeLobby::serve() {
    std::vector<const platform::Ipv4Socket*> sockets = {&lobby_};
    if (stream_.is_open()) sockets.push_back(&stream_);
    std::vector<platform::Ipv4Socket> held;
    while (!stopping_) {
        for (std::size_t i : platform::wait_readable(sockets, std::chrono::milliseconds(20))) {
            platform::Ipv4Endpoint peer;
            bool ipv4 = false;
            std::error_code ec;
            // Index 0 is lobby_ and 1 is stream_, matching the order in sockets; a lobby
            // connection is accepted and then left alone.
            platform::Ipv4Socket conn = (i == 0 ? lobby_ : stream_).accept(peer, ipv4, ec);
            if (ec || i == 0) continue;
            std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stream_bytes_), 0x42);
            conn.set_write_timeout(std::chrono::milliseconds(2000), ec);
            conn.write_all(bytes, ec);
            // Held connections stay in the local vector held, so they last until serve() returns
            // at shutdown.
            if (hold_open_) held.push_back(std::move(conn));
        }
    }
}

}  // namespace tevra::test
