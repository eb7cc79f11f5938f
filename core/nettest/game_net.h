// The measuring and reporting side of the game network check: the mod's own lobby servers (named
// in OwnLobby.ini, each tried with a TCP connect and an optional stream on port + 2), the relay
// throughput probe ("PRB1" on the relay's throughput port), the nearest usable relay node and the
// two activity-log lines. The probes block their calling thread (each runs on a thread of its
// own); everything else is pure. Any thread; no shared state.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tevra::core::nettest {

// The lobby settings of OwnLobby.ini (section [OwnLobby]): the servers text when a `servers`
// line gives one, and whether the lobby probes also test a stream (on unless a `streamcheck`
// line reads as 0 or as no number).
struct OwnLobbySettings {
    std::optional<std::string> servers;
    bool stream_check = true;
};
OwnLobbySettings parse_own_lobby(std::string_view text);

struct LobbyServer {
    std::string host;
    std::uint16_t port = 0;
    bool operator==(const LobbyServer&) const = default;
};

// At most four servers from a servers text: pieces split at ";", "," and blanks; "host:port"
// (the port's first six digits, else 47443 without a ":"); pieces without a host or with a port
// outside 1 to 65535 are skipped.
std::vector<LobbyServer> parse_lobby_servers(std::string_view text);

struct GameNetTimings {
    std::chrono::milliseconds lobby_connect{2500};
    std::chrono::milliseconds lobby_stream{5000};
    std::chrono::milliseconds throughput_connect{5000};
    std::chrono::milliseconds throughput_read{6000};
    std::chrono::milliseconds throughput_total{15000};
};

// Looks a host up; the first IPv4 address of the answer (host byte order) or none.
using ResolveIpv4 =
    std::function<std::optional<std::uint32_t>(const std::string& host, std::uint16_t port)>;

// One lobby server: {state: ok|cut|noanswer|none|dns, ip, connect_ms, stream, bytes, stream_ms}
// as far as the probe got. A stream port beyond 65535 (port + 2 would wrap) is "noanswer".
nlohmann::json lobby_server_probe(const LobbyServer& server, bool stream_check,
                                  const GameNetTimings& timings, const ResolveIpv4& resolve);

// The throughput of one relay node: {state: ok|cut|none, kb, ms, connect_ms}.
nlohmann::json relay_throughput_probe(std::uint32_t ipv4, std::uint16_t port,
                                      const GameNetTimings& timings);

// The 8 request bytes of the throughput exchange: "PRB1" then 00 01 00 00.
std::string throughput_request();

// The index of the first lobby result whose `state` is "ok".
std::optional<std::size_t> lobby_pick(const std::vector<nlohmann::json>& results);

// "game net: lobby servers {rows}; used {host:port | none (Relic)}".
std::string game_net_lobby_log_text(const std::vector<nlohmann::json>& results,
                                    std::optional<std::size_t> pick);

// The index of the nearest usable node (`udp` `usable` true, smallest `udp` `ms`, earlier on a
// tie) among the node objects {ip, name, src, udp, tcp}.
std::optional<std::size_t> nearest_node(const std::vector<nlohmann::json>& nodes);

// "game net: {n} node(s) ({ladder list|built-in list}), port {port}: {rows}; nearest {ip|none}".
std::string game_net_nodes_log_text(const std::vector<nlohmann::json>& nodes, bool ladder,
                                    std::uint16_t port, std::optional<std::size_t> nearest);

}  // namespace tevra::core::nettest
