// A loopback stand-in for one of the mod's own lobby servers: a TCP port on 127.0.0.1 that accepts
// connections, and on the port two above it a stream that sends a chosen number of bytes to each
// connection and then closes it (or holds it open). The stream port can be left closed. Runs on a
// thread of its own until the object goes.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "platform/ipv4_socket.h"

namespace tevra::test {

class FakeLobby {
public:
    // `stream_bytes` < 0: no stream port (nothing listens on port + 2).
    explicit FakeLobby(int stream_bytes, bool hold_open = false);
    ~FakeLobby();
    FakeLobby(const FakeLobby&) = delete;
    FakeLobby& operator=(const FakeLobby&) = delete;

    std::uint16_t port() const { return port_; }
    // "127.0.0.1:PORT".
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    void serve();

    platform::Ipv4Socket lobby_;
    platform::Ipv4Socket stream_;
    std::uint16_t port_ = 0;
    const int stream_bytes_;
    const bool hold_open_;
    std::atomic<bool> stopping_{false};
    std::thread server_;
};

}  // namespace tevra::test
