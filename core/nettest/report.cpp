/*
 * Reads node records through lookups that treat missing or mistyped keys as absent. The hint list
 * comes from running each predicate of a fixed table over every record, in table order. The play
 * node is the usable record with the lowest relay_ms. build_report_core marks the pick and
 * computes the hints before moving the records into the nodes array; live_event_payload rounds
 * live values to one decimal. The log-line helpers build summaries from the finished report and
 * pass its text fields through base::escape_control.
 */
#include "core/nettest/report.h"

#include <cmath>

#include "base/json_read.h"
#include "base/log_text.h"

namespace tevra::core::nettest {
namespace {

using nlohmann::json;

// True for both signed and unsigned JSON integers, so a relay_ms stored as unsigned still
// qualifies.
bool is_integer(const json& v) { return v.is_number_integer(); }

json rounded(double x) {
    // Example: 2.25 gives 22.5, rounded away from zero to 23, then 2.3. A non-finite result
    // becomes null because JSON cannot hold it.
    double r = std::round(x * 10) / 10;
    if (!std::isfinite(r)) return nullptr;
    return r;
}

}  // namespace

std::string nettest_value_text(const json& record, const std::string& pointer) {
    try {
        // A malformed pointer, such as one without a leading slash, throws and is caught below as
        // "-".
        json::json_pointer p(pointer);
        if (!record.contains(p)) return "-";
        return record.at(p).dump();
    } catch (const json::exception&) {
        return "-";
    }
}

bool is_zero_ping(const json& node) {
    auto best = base::number_at(node, "ping", "best");
    // A missing or non-numeric best gives false; a best of 0.4 ms gives true.
    return best && *best < 1;
}

bool is_udp_blocked(const json& node) {
    auto n = base::unsigned_of(base::member(base::member(node, "ping"), "n"));
    const json& transport = base::member(node, "transport");
    bool udp = transport.is_string() && transport.get<std::string>() == "udp";
    // Flags a node where no ping came back and UDP was not the transport, yet a TCP connect time
    // was measured. A missing n does not count as zero.
    return n && *n == 0 && !udp && base::number_at(node, "tcp", "connect_ms").has_value();
}

bool is_reorder(const json& node) {
    auto pct = base::number_at(node, "du", "reorder_pct");
    // Strictly above 2 percent: exactly 2 does not flag.
    return pct && *pct > 2;
}

bool is_stream_cut(const json& node) {
    auto n = base::unsigned_of(base::member(base::member(node, "ping"), "n"));
    const json& usable = base::member(base::member(node, "burst"), "usable");
    // Flags pings that were answered while the burst was not usable; a missing usable counts as
    // not usable.
    return n && *n > 0 && !(usable.is_boolean() && usable.get<bool>());
}

bool is_tcp_local(const json& node) {
    auto d = base::number_at(node, "tcp", "connect_ms");
    if (!d) return false;
    if (*d < 1) return true;
    auto best = base::number_at(node, "ping", "best");
    // Example: a connect of 4 ms with a best ping of 25 ms flags, since 25 > 20; a best ping of 18
    // ms does not.
    return *d < 10 && best && *best > 5 * *d;
}

std::optional<std::size_t> pick_node(const std::vector<json>& records) {
    std::optional<std::size_t> picked;
    std::int64_t picked_ms = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const json& relay_ms = base::member(base::member(records[i], "ping"), "relay_ms");
        const json& usable = base::member(base::member(records[i], "burst"), "usable");
        if (!is_integer(relay_ms) || !(usable.is_boolean() && usable.get<bool>())) continue;
        // A relay_ms too large for a signed value still qualifies; it just never beats another.
        std::int64_t ms = relay_ms.is_number_unsigned() && relay_ms.get<std::uint64_t>() > INT64_MAX
                              ? INT64_MAX
                              : relay_ms.get<std::int64_t>();
        // Values of 0 or below never qualify.
        if (ms < 1) continue;
        // The strict comparison keeps the earlier record on a tie.
        if (!picked || ms < picked_ms) {
            picked = i;
            picked_ms = ms;
        }
    }
    return picked;
}

json nettest_hints(const std::vector<json>& records) {
    struct Rule {
        const char* code;
        bool (*holds)(const json&);
    };
    // The order of this table is the order of the hints in the report.
    static constexpr Rule kRules[] = {
        {"zero_ping", is_zero_ping},   {"udp_blocked", is_udp_blocked}, {"reorder", is_reorder},
        {"stream_cut", is_stream_cut}, {"tcp_local", is_tcp_local},
    };
    json hints = json::array();
    for (const Rule& rule : kRules) {
        json nodes = json::array();
        for (const json& r : records) {
            if (rule.holds(r)) nodes.push_back(base::text_or_empty(base::member(r, "ip")));
        }
        if (!nodes.empty()) hints.push_back({{"code", rule.code}, {"nodes", std::move(nodes)}});
    }
    // Starts false for an empty list, so no records means no all_down hint. Abnormal-end records
    // carry transport "none" and so count as down.
    bool all_down = !records.empty();
    for (const json& r : records) {
        const json& t = base::member(r, "transport");
        if (!(t.is_string() && t.get<std::string>() == "none")) all_down = false;
    }
    if (all_down) {
        json nodes = json::array();
        for (const json& r : records) nodes.push_back(base::text_or_empty(base::member(r, "ip")));
        hints.push_back({{"code", "all_down"}, {"nodes", std::move(nodes)}});
    }
    return hints;
}

json failed_node_record(const std::string& ip, const std::string& name) {
    // "why" holds a one-element array with "error".
    return {
        {"ip", ip}, {"name", name}, {"transport", "none"}, {"verdict", "down"}, {"why", {"error"}}};
}

json failed_relic_record() { return {{"verdict", "down"}, {"why", {"error"}}}; }

std::string mode_of_players(std::uint64_t players) {
    if (players == 4) return "2v2";
    if (players == 6) return "3v3";
    // Any other count, 2 or an odd one alike, maps to "1v1".
    return "1v1";
}

std::uint8_t players_of_mode(const std::string& mode) {
    if (mode == "2v2") return 4;
    if (mode == "3v3") return 6;
    return 2;
}

json build_report_core(std::uint64_t ts, json relic, std::uint64_t players, std::uint16_t port,
                       bool cancelled, std::vector<json> records) {
    json pick = nullptr;
    if (auto picked = pick_node(records)) {
        // The pick flag is set before the hints are computed, and before the records are moved out
        // below.
        records[*picked]["pick"] = true;
        pick = base::member(records[*picked], "ip");
    }
    json hints = nettest_hints(records);
    json nodes = json::array();
    for (json& r : records) nodes.push_back(std::move(r));
    // secs is always 60 here and in the live payload.
    return {
        {"v", 1},
        {"ts", ts},
        {"relic", std::move(relic)},
        {"players", players},
        {"mode", mode_of_players(players)},
        {"secs", 60},
        {"port", port},
        {"cancelled", cancelled},
        {"pick", std::move(pick)},
        {"hints", std::move(hints)},
        {"nodes", std::move(nodes)},
    };
}

json live_event_payload(double elapsed_secs, const std::vector<LiveNode>& nodes) {
    json list = json::array();
    for (const LiveNode& n : nodes) {
        list.push_back({
            {"ip", n.ip},
            {"name", n.name},
            {"phase", n.phase},
            {"transport", n.transport},
            {"secs", rounded(n.secs)},
            {"rtt", n.rtt ? rounded(*n.rtt) : json(nullptr)},
            {"turn", n.turn ? rounded(*n.turn) : json(nullptr)},
            {"pauses", n.pauses},
        });
    }
    return {{"elapsed", rounded(elapsed_secs)}, {"secs", 60}, {"nodes", std::move(list)}};
}

std::string shortest_number_text(double value) {
    // The JSON dump gives "45.0" for a whole value; the trailing ".0" is cut, while "45.5" stays
    // as it is.
    std::string text = json(value).dump();
    if (text.size() > 2 && text.compare(text.size() - 2, 2, ".0") == 0)
        text.resize(text.size() - 2);
    return text;
}

std::string nettest_row_text(const json& node) {
    std::string row = base::text_or_empty(base::member(node, "ip")) + " " +
                      base::text_or_empty(base::member(node, "verdict")) + " " +
                      base::text_or_empty(base::member(node, "transport"));
    // Appended only when p50 is a number; otherwise the row ends with the transport.
    if (auto p50 = base::number_at(node, "rtt", "p50"))
        row += " " + shortest_number_text(*p50) + "ms";
    return base::escape_control(row);
}

std::string nettest_relic_log_text(const json& report) {
    const json& relic = base::member(report, "relic");
    auto compact = [](const json& v) { return v.dump(); };
    // ms, open and got are written as compact JSON, so a missing value appears as null, as in
    // "nullms".
    return "nettest relic " +
           base::escape_control(base::text_or_empty(base::member(relic, "verdict"))) + " " +
           compact(base::member(relic, "ms")) + "ms open " + compact(base::member(relic, "open")) +
           " api " + compact(base::member(base::member(relic, "api"), "got")) + "/5";
}

std::string nettest_nodes_log_text(const json& report, bool vpn) {
    std::string rows;
    const json& nodes = base::member(report, "nodes");
    if (nodes.is_array()) {
        bool first = true;
        for (const json& node : nodes) {
            if (!first) rows += ", ";
            rows += nettest_row_text(node);
            first = false;
        }
    }
    // pick is dumped as JSON, so an address appears in quotes and a missing pick as null.
    return "nettest " + base::escape_control(base::text_or_empty(base::member(report, "mode"))) +
           " vpn=" + (vpn ? "true" : "false") + " pick " + base::member(report, "pick").dump() +
           ": " + rows;
}

}  // namespace tevra::core::nettest
