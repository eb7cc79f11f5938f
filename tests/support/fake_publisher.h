// A loopback stand-in for the game publisher's servers: game-server ports on 127.0.0.1 that accept
// connections and close them (some may be left closed on purpose), and its community API answering
// the leaderboard list request with a body of a chosen size, after a chosen delay, failing from a
// chosen request on. Everything runs on threads of its own until the object goes; the knobs may be
// changed between requests from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/ipv4_socket.h"
#include "tests/support/loopback_http.h"

namespace tevra::test {

class FakePublisher {
public:
    // `open` lists, per game-server address, whether it accepts connections.
    explicit FakePublisher(std::vector<bool> open = {true, true, true, true});
    ~FakePublisher();
    FakePublisher(const FakePublisher&) = delete;
    FakePublisher& operator=(const FakePublisher&) = delete;

    // "127.0.0.1:PORT" for each address, in order.
    std::vector<std::string> game_servers() const { return servers_; }
    std::string api_base() const { return api_.url(); }
    // The endpoints-file keys that point the launcher here.
    nlohmann::json endpoints_json() const;

    // Each leaderboard answer waits this long first.
    std::atomic<int> api_delay_ms{0};
    // Requests from this number on (1 = the first) answer 500; 0: none fails.
    std::atomic<int> fail_from{0};
    // The size of each successful answer's body.
    std::atomic<int> body_bytes{2048};

    int api_requests() const { return requests_.load(); }
    int connects() const { return connects_.load(); }

private:
    void accept_loop();

    std::vector<platform::Ipv4Socket> listeners_;
    std::vector<std::string> servers_;
    LoopbackHttp api_;
    std::atomic<int> requests_{0};
    std::atomic<int> connects_{0};
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
};

}  // namespace tevra::test
