// The game publisher's servers as the network checks see them: TCP connect times to its
// game-server addresses and a series of requests to its leaderboard list API. Two users: the
// connection test's publisher direct test (four addresses, five requests, a graded record with
// hints) and the publisher probe of the page and of the game network check (three addresses,
// sixteen requests, a problem text). Every network failure is a value in the records; nothing
// here fails. The measuring functions block their calling thread; the record builders are pure.
// Any thread; no shared state.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tevra::core::nettest {

// Where the publisher's servers are: game-server addresses as "IPv4:port" texts (four for the
// direct test, in the order of ports 27008, 27004, 27006, 27002) and the full URL of the
// leaderboard list request.
struct PublisherTargets {
    std::vector<std::string> game_servers;
    std::string leaderboard_url;
};

// The waits of both publisher checks; the program's values are the defaults, tests scale them.
struct PublisherTimings {
    std::chrono::milliseconds connect_timeout{3000};
    // Pause after each connect attempt of the direct test.
    std::chrono::milliseconds connect_pause{100};
    // Limit of one whole leaderboard request.
    std::chrono::milliseconds request_timeout{6000};
    // A series of requests that runs longer than this stops ("too slow").
    std::chrono::milliseconds series_limit{12000};
};

// One leaderboard request: the body's length when the request succeeded, else the failure's text
// (a transport error, or "HTTP {status}" for an error status).
struct LeaderboardAnswer {
    bool ok = false;
    std::uint64_t body_bytes = 0;
    std::string error;
};
using LeaderboardGet =
    std::function<LeaderboardAnswer(const std::string& url, std::chrono::milliseconds limit)>;

// A GET through a client of its own (made per call, so the checks share nothing).
LeaderboardAnswer leaderboard_get_http(const std::string& url, std::chrono::milliseconds limit);

// "a.b.c.d:port" with a dotted-quad address and a port from 1 to 65535; none for anything else.
struct ServerAddress {
    std::uint32_t ipv4 = 0;  // host byte order
    std::uint16_t port = 0;
};
std::optional<ServerAddress> parse_server_address(const std::string& text);

// One TCP connect to `to` within `timeout`: the time it took, or none when it did not open. The
// connection is closed at once.
std::optional<std::chrono::nanoseconds> time_tcp_connect(const ServerAddress& to,
                                                         std::chrono::milliseconds timeout);

// round(x * 10) / 10 with halves away from zero; a value that is not finite gives null.
nlohmann::json round_tenth(double x);

// ---- The publisher direct test of the connection test ----

// What the leaderboard series of the direct test saw.
struct DirectApiSeries {
    std::uint64_t got = 0;
    std::uint64_t bytes = 0;
    std::optional<double> first_ms;
    std::string err;
    double secs = 0;
};

// The record {relays, ms, open, api, verdict, hints} from the connect samples of each address (in
// milliseconds, in address order) and the API series.
nlohmann::json relic_direct_record(const std::vector<std::string>& addresses,
                                   const std::vector<std::vector<double>>& samples,
                                   const DirectApiSeries& api);

// Runs the whole direct test: three connects per address (with a pause after each), then up to
// five requests. `cancel` (may be null) stops both parts early; a stopped series has `err`
// "cancelled".
nlohmann::json relic_direct_test(const PublisherTargets& targets, const PublisherTimings& timings,
                                 const LeaderboardGet& get, const std::atomic<bool>* cancel);

// ---- The publisher probe ----

// What the probe's series of sixteen requests saw.
struct ProbeStream {
    std::uint64_t got = 0;
    std::uint64_t bytes = 0;
    bool ok = false;
    std::string error;
    double secs = 0;
};

// The record {relays, relays_ms, median_ms, closed, stream_ok, stream_kb, stream_s, stream_got,
// problem, why, old_bridge} from each address's connect time in whole ms (-1: no connect).
nlohmann::json relic_probe_record(const std::vector<std::string>& addresses,
                                  const std::vector<std::int64_t>& connect_ms,
                                  const ProbeStream& stream, bool bridge);

// Runs the probe over `targets.game_servers` (three addresses, no pause between them) and sixteen
// requests; `bridge` is whether Relay.ini still asks for bridge mode.
nlohmann::json run_relic_probe(const PublisherTargets& targets, const PublisherTimings& timings,
                               const LeaderboardGet& get, bool bridge);

// The activity-log text of a probe record: "relic probe: relays [..] ms, stream {}/16 requests
// {} KB in {:.1} s" followed by " - PROBLEM: {why}" when there is a problem.
std::string relic_probe_log_text(const nlohmann::json& record);

}  // namespace tevra::core::nettest
