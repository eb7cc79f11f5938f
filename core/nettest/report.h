// The connection test's report, read and written as JSON: reading single values by JSON Pointer,
// the choice of the node for play, the hints that explain typical problems, the report core the
// runner returns, the live `nettest` payload, and the summary lines the test command writes into
// the activity log. Every JSON object here is a map ordered by key, so keys are written in byte
// order. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tevra::core::nettest {

// The value at `pointer` (RFC 6901, e.g. "/rtt/p50") in `record` as compact JSON text, or "-"
// when the pointer finds nothing (or is not a valid pointer).
std::string nettest_value_text(const nlohmann::json& record, const std::string& pointer);

// The hint predicates, each over one node record with missing keys read as null.
bool is_zero_ping(const nlohmann::json& node);
bool is_udp_blocked(const nlohmann::json& node);
bool is_reorder(const nlohmann::json& node);
bool is_stream_cut(const nlohmann::json& node);
bool is_tcp_local(const nlohmann::json& node);

// The index of the node for play: the qualifying record (integer `relay_ms` of `ping` of at least
// 1 and `usable` of `burst` true) with the smallest `relay_ms`, the earlier on a tie.
std::optional<std::size_t> pick_node(const std::vector<nlohmann::json>& records);

// The hints [{code, nodes}] in table order, each listed only when it names a node.
nlohmann::json nettest_hints(const std::vector<nlohmann::json>& records);

// The record that stands for a node thread that ended abnormally.
nlohmann::json failed_node_record(const std::string& ip, const std::string& name);
// The publisher record that stands for a publisher thread that ended abnormally.
nlohmann::json failed_relic_record();

// "2v2" for 4 players, "3v3" for 6, otherwise "1v1".
std::string mode_of_players(std::uint64_t players);
// 4 for "2v2", 6 for "3v3", 2 for anything else.
std::uint8_t players_of_mode(const std::string& mode);

// The report core {v, ts, relic, players, mode, secs, port, cancelled, pick, hints, nodes}.
// `records` are the node records in input order, each already carrying its `name`; the picked
// one gets `pick`: true.
nlohmann::json build_report_core(std::uint64_t ts, nlohmann::json relic, std::uint64_t players,
                                 std::uint16_t port, bool cancelled,
                                 std::vector<nlohmann::json> records);

// One node of the live event. Values are rounded to 0.1; unset `rtt`/`turn` are null.
struct LiveNode {
    std::string ip;
    std::string name;
    std::string phase;
    std::string transport;
    double secs = 0;
    std::optional<double> rtt;
    std::optional<double> turn;
    std::uint64_t pauses = 0;
};
nlohmann::json live_event_payload(double elapsed_secs, const std::vector<LiveNode>& nodes);

// "{ip} {verdict} {transport}" and " {p50}ms" when the node's `rtt` has a numeric `p50`.
std::string nettest_row_text(const nlohmann::json& node);
// The two activity-log lines of a finished test ("nettest relic ..." and "nettest {mode} ...").
std::string nettest_relic_log_text(const nlohmann::json& report);
std::string nettest_nodes_log_text(const nlohmann::json& report, bool vpn);

// A double in the shortest decimal text that reads back as the same value, without ".0" on whole
// values (45 for 45.0, 45.5 for 45.5).
std::string shortest_number_text(double value);

}  // namespace tevra::core::nettest
