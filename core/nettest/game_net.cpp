/*
 * Parses the OwnLobby.ini settings and server list, runs the blocking lobby and relay throughput
 * probes that report as small JSON objects, and turns the collected results into the two game-net
 * log lines. A lobby probe resolves the host, times a plain TCP connect, closes it and, with the
 * stream check on, opens port + 2 and counts bytes until a cap or a time budget; the throughput
 * probe sends its fixed request and counts the reply the same way. lobby_pick and nearest_node
 * choose entries from those lists, and the log-text functions describe them with the chosen entry.
 */
#include "core/nettest/game_net.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>

#include "base/ini_text.h"
#include "base/json_read.h"
#include "base/log_text.h"
#include "base/unicode_text.h"
#include "platform/ipv4_socket.h"

namespace tevra::core::nettest {
namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

constexpr std::uint16_t kDefaultLobbyPort = 47443;
constexpr std::size_t kMaxLobbyServers = 4;
// A throughput probe stops reading here and counts as ok only on reaching it.
constexpr std::uint64_t kThroughputEnough = 65536;
constexpr std::uint64_t kLobbyStreamCap = 65536;
// The stream probe reads up to the cap but already passes at this count, so a stream cut slightly
// short is still ok.
constexpr std::uint64_t kLobbyStreamOk = 60000;

std::uint64_t whole_ms(Clock::time_point start) {
    // Truncates to whole milliseconds, so 2.9 ms reports as 2.
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// The stream check setting: the value's leading digits and minus signs read as a signed number;
// on when it is not 0.
bool stream_check_of(std::string_view value) {
    value = base::trim_ascii_space(value);
    std::size_t n = 0;
    while (n < value.size() && ((value[n] >= '0' && value[n] <= '9') || value[n] == '-')) ++n;
    // Only the leading run of digits and minus signs is read: "1 # on" reads 1 and is on, while
    // "0" and "abc" are off.
    std::string_view taken = value.substr(0, n);
    if (taken.empty()) return false;
    std::int64_t number = 0;
    auto [end, ec] = std::from_chars(taken.data(), taken.data() + taken.size(), number);
    // The whole run must parse, so "1-2", a lone "-" or a value beyond 64 bits counts as off.
    if (ec != std::errc() || end != taken.data() + taken.size()) return false;
    return number != 0;
}

}  // namespace

OwnLobbySettings parse_own_lobby(std::string_view text) {
    OwnLobbySettings settings;
    // A later entry for the same key overwrites the value taken from an earlier one.
    base::for_each_ini_entry(text, "ownlobby", [&](const std::string& key, std::string_view value) {
        if (key == "servers")
            settings.servers = std::string(base::trim_ascii_space(value));
        else if (key == "streamcheck")
            settings.stream_check = stream_check_of(value);
    });
    return settings;
}

std::vector<LobbyServer> parse_lobby_servers(std::string_view text) {
    std::vector<LobbyServer> servers;
    std::size_t i = 0;
    // Letting `i` reach the text size reads a last piece without a trailing separator; empty
    // pieces from doubled separators are skipped.
    while (i <= text.size() && servers.size() < kMaxLobbyServers) {
        std::size_t end = text.find_first_of(";, ", i);
        if (end == std::string_view::npos) end = text.size();
        std::string_view piece = text.substr(i, end - i);
        i = end + 1;
        if (piece.empty()) continue;
        LobbyServer server;
        // Splits at the last colon, so the host is everything before it.
        auto colon = piece.rfind(':');
        std::uint32_t port = kDefaultLobbyPort;
        if (colon == std::string_view::npos) {
            server.host = std::string(piece);
        } else {
            server.host = std::string(piece.substr(0, colon));
            port = 0;
            std::string_view rest = piece.substr(colon + 1);
            // At most six leading digits count and trailing text is ignored: "h:8080x" gives 8080,
            // while "h:" gives 0 and "h:999999" exceeds 65535, so both are skipped.
            for (std::size_t d = 0; d < rest.size() && d < 6 && rest[d] >= '0' && rest[d] <= '9';
                 ++d) {
                port = port * 10 + static_cast<std::uint32_t>(rest[d] - '0');
            }
        }
        if (server.host.empty() || port < 1 || port > 65535) continue;
        server.port = static_cast<std::uint16_t>(port);
        servers.push_back(std::move(server));
    }
    return servers;
}

json lobby_server_probe(const LobbyServer& server, bool stream_check, const GameNetTimings& timings,
                        const ResolveIpv4& resolve) {
    std::optional<std::uint32_t> address = resolve(server.host, server.port);
    if (!address) return {{"state", "dns"}};
    platform::Ipv4Endpoint endpoint{*address, server.port};
    const std::string ip = endpoint.address_text();

    const auto start = Clock::now();
    std::error_code ec;
    platform::Ipv4Socket probe =
        platform::Ipv4Socket::tcp_connect(endpoint, timings.lobby_connect, ec);
    if (ec || !probe.is_open()) return {{"state", "none"}, {"ip", ip}};
    // The connect time covers only the lobby port; this socket is closed before any stream test.
    const std::uint64_t connect_ms = whole_ms(start);
    probe.close();
    if (!stream_check)
        return {{"state", "ok"}, {"ip", ip}, {"connect_ms", connect_ms}, {"stream", false}};

    const auto stream_start = Clock::now();
    json result = {{"ip", ip}, {"connect_ms", connect_ms}, {"stream", true}};
    // The stream port is two above the lobby port; past 65535 there is no such port to try.
    const std::uint32_t stream_port = static_cast<std::uint32_t>(server.port) + 2;
    platform::Ipv4Socket stream;
    if (stream_port <= 65535) {
        stream = platform::Ipv4Socket::tcp_connect(
            platform::Ipv4Endpoint{*address, static_cast<std::uint16_t>(stream_port)},
            timings.lobby_connect, ec);
    }
    // A refused connect and a port past 65535 (lobby port 65534 gives 65536) both report noanswer
    // with bytes null.
    if (stream_port > 65535 || ec || !stream.is_open()) {
        result["state"] = "noanswer";
        result["bytes"] = nullptr;
    } else {
        std::array<std::uint8_t, 8192> buffer{};
        std::uint64_t count = 0;
        // The budget runs from before the stream connect, so a slow connect leaves less time for
        // reading.
        const auto deadline = stream_start + timings.lobby_stream;
        while (count < kLobbyStreamCap) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) break;
            // Each read's timeout is reset to the time left, so no single read outlasts the
            // deadline.
            stream.set_read_timeout(left, ec);
            if (ec) break;
            std::size_t n = stream.read(buffer, ec);
            // An error, a timeout or the peer closing ends the count with what arrived so far.
            if (ec || n == 0) break;
            count += n;
        }
        stream.close();
        // E.g. 61440 bytes is ok, 40000 is cut.
        result["state"] = count >= kLobbyStreamOk ? "ok" : "cut";
        result["bytes"] = count;
    }
    result["stream_ms"] = whole_ms(stream_start);
    return result;
}

// The explicit length is needed because the literal holds zero bytes; without it the string would
// end after "PRB1".
std::string throughput_request() { return std::string("PRB1\x00\x01\x00\x00", 8); }

json relay_throughput_probe(std::uint32_t ipv4, std::uint16_t port, const GameNetTimings& timings) {
    const auto start = Clock::now();
    std::error_code ec;
    platform::Ipv4Socket socket = platform::Ipv4Socket::tcp_connect(
        platform::Ipv4Endpoint{ipv4, port}, timings.throughput_connect, ec);
    if (ec || !socket.is_open()) return {{"state", "none"}};
    const std::uint64_t connect_ms = whole_ms(start);
    std::error_code ignored;
    // A failure here is ignored and the probe continues with the socket's existing timeout.
    socket.set_read_timeout(timings.throughput_read, ignored);

    std::uint64_t count = 0;
    const std::string request = throughput_request();
    socket.write_all(
        std::span(reinterpret_cast<const std::uint8_t*>(request.data()), request.size()), ec);
    // A failed write skips reading, leaving count 0 and state cut.
    if (!ec) {
        std::array<std::uint8_t, 16384> buffer{};
        // The total limit includes connect time and is checked only between reads, each of which
        // may still block up to throughput_read.
        while (Clock::now() - start < timings.throughput_total && count < kThroughputEnough) {
            std::size_t n = socket.read(buffer, ec);
            if (ec || n == 0) break;
            count += n;
        }
    }
    // kb is truncated: 65536 bytes give 64, 1023 give 0.
    json result = {
        {"state", count >= kThroughputEnough ? "ok" : "cut"},
        {"kb", count / 1024},
        {"ms", whole_ms(start)},
        {"connect_ms", connect_ms},
    };
    socket.close();
    return result;
}

std::optional<std::size_t> lobby_pick(const std::vector<json>& results) {
    for (std::size_t i = 0; i < results.size(); ++i) {
        const json& state = base::member(results[i], "state");
        // The first ok result in list order wins, not the fastest.
        if (state.is_string() && state.get<std::string>() == "ok") return i;
    }
    return std::nullopt;
}

std::string game_net_lobby_log_text(const std::vector<json>& results,
                                    std::optional<std::size_t> pick) {
    std::string rows;
    for (std::size_t i = 0; i < results.size(); ++i) {
        const json& r = results[i];
        if (i > 0) rows += ", ";
        rows += base::escape_control(base::text_or_empty(base::member(r, "host"))) + ":" +
                base::member(r, "port").dump() + " " +
                base::text_or_empty(base::member(r, "state"));
        const json& bytes = base::member(r, "bytes");
        // Only numeric byte counts are shown, so noanswer rows with null bytes leave them out.
        if (bytes.is_number()) rows += " " + bytes.dump() + " B";
    }
    std::string used = "none (Relic)";
    // A missing or out-of-range pick keeps the fixed fallback text.
    if (pick && *pick < results.size()) {
        used = base::escape_control(base::text_or_empty(base::member(results[*pick], "host"))) +
               ":" + base::member(results[*pick], "port").dump();
    }
    return "game net: lobby servers " + rows + "; used " + used;
}

std::optional<std::size_t> nearest_node(const std::vector<json>& nodes) {
    std::optional<std::size_t> best;
    double best_ms = 0;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const json& udp = base::member(nodes[i], "udp");
        const json& usable = base::member(udp, "usable");
        const json& ms = base::member(udp, "ms");
        // Nodes without usable true or without a numeric ms are passed over; if none qualify, no
        // index is returned.
        if (!(usable.is_boolean() && usable.get<bool>()) || !ms.is_number()) continue;
        double value = ms.get<double>();
        // The strict comparison keeps the earlier node when times are equal.
        if (!best || value < best_ms) {
            best = i;
            best_ms = value;
        }
    }
    return best;
}

std::string game_net_nodes_log_text(const std::vector<json>& nodes, bool ladder, std::uint16_t port,
                                    std::optional<std::size_t> nearest) {
    std::string rows;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const json& node = nodes[i];
        const json& udp = base::member(node, "udp");
        const json& ms = base::member(udp, "ms");
        if (i > 0) rows += ", ";
        rows += base::escape_control(base::text_or_empty(base::member(node, "ip"))) + " " +
                (ms.is_number() ? ms.dump() + "ms" : "-") + " " + base::member(udp, "got").dump() +
                "/40 tcp " + base::text_or_empty(base::member(base::member(node, "tcp"), "state"));
    }
    std::string nearest_text = "none";
    // A missing or out-of-range index leaves "none".
    if (nearest && *nearest < nodes.size())
        nearest_text =
            base::escape_control(base::text_or_empty(base::member(nodes[*nearest], "ip")));
    return "game net: " + std::to_string(nodes.size()) + " node(s) (" +
           (ladder ? "ladder list" : "built-in list") + "), port " + std::to_string(port) + ": " +
           rows + "; nearest " + nearest_text;
}

}  // namespace tevra::core::nettest
