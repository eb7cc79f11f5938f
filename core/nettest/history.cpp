/*
 * Builds the three records a finished connection test leaves. parse_nettest_history and
 * nettest_history_text turn the stored history array into a list and back, with the new report put
 * in front. nettest_log_block renders one report as text lines with aligned columns.
 * nettest_summary and nettest_upload_body shrink a report to the uploaded fields. valid_utf8_part
 * and keep_log_tail let a caller clean the log text and cap it from the front. Every field is read
 * through member and text_or_empty, so a missing key or a value of another type prints as null or
 * empty instead of throwing, and outside strings pass through escape_control.
 */
#include "core/nettest/history.h"

#include <algorithm>
#include <cmath>

#include "base/json_read.h"
#include "base/log_text.h"
#include "base/unicode_text.h"
#include "base/utf8.h"
#include "core/nettest/report.h"

namespace tevra::core::nettest {
namespace {

using nlohmann::json;

// Columns are counted in characters, so a node named in Cyrillic lines up like a Latin one.
std::string padded(std::string text, std::size_t width) {
    // char_count counts characters, not bytes. A text already at or beyond `width` comes back
    // unchanged, so a long name shifts the rest of its line rather than being cut. E.g. "ab"
    // padded to 5 becomes "ab" followed by three spaces.
    const std::size_t chars = base::char_count(text);
    if (chars < width) text.append(width - chars, ' ');
    return text;
}

// `number` as JSON; null when absent or not finite.
json finite_or_null(std::optional<double> number) {
    // Infinities and NaN become null like a missing value, so the uploaded field is either a
    // finite number or null.
    if (!number || !std::isfinite(*number)) return nullptr;
    return *number;
}

// Used where a field must stay a number: a missing or non-finite value counts as 0, so it cannot
// win the max in nettest_summary.
double finite_or_zero(std::optional<double> number) {
    return number && std::isfinite(*number) ? *number : 0.0;
}

}  // namespace

std::vector<json> parse_nettest_history(std::string_view text) {
    // Parsing with exceptions off yields a discarded value on bad input instead of throwing. A
    // valid document that is not an array, such as an object or a number, also gives an empty
    // list.
    json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_array()) return {};
    std::vector<json> runs;
    // Elements are moved out of the parsed document, which is dropped on return. Their content is
    // not checked, so an element of any kind is kept.
    for (json& run : doc) runs.push_back(std::move(run));
    return runs;
}

std::string nettest_history_text(std::vector<json> runs, json report) {
    // The new report goes first so the list stays newest first, and resize then drops from the
    // back, the oldest runs. E.g. three stored runs plus the report make four and all stay; with
    // four stored, five result and the last stored one goes.
    runs.insert(runs.begin(), std::move(report));
    if (runs.size() > kNettestHistoryRuns) runs.resize(kNettestHistoryRuns);
    json list = json::array();
    for (json& r : runs) list.push_back(std::move(r));
    return list.dump();
}

std::string nettest_log_block(const json& report, std::string_view launcher, std::string_view os) {
    const std::string dot = " \xC2\xB7 ";
    const json& ts = base::member(report, "ts");
    // A ts that is not a non-negative integer prints as 0, so the header always shows a number.
    std::string ts_text = base::unsigned_of(ts) ? ts.dump() : "0";
    std::string block =
        "--- " + base::escape_control(base::text_or_empty(base::member(report, "mode"))) + dot +
        "launcher " + std::string(launcher) + dot + std::string(os) + dot + "ts " + ts_text + dot +
        "nodes from " + base::escape_control(base::text_or_empty(base::member(report, "list"))) +
        "\n";

    // mode is read again for the second line. A non-string mode shows "?" here, while the header
    // shows it as empty text.
    const json& mode = base::member(report, "mode");
    const json& vpn = base::member(report, "vpn");
    // A vpn that is absent or not a boolean adds nothing, so such a report states neither on nor
    // off.
    std::string vpn_text = vpn.is_boolean() ? (vpn.get<bool>() ? ", VPN on" : ", no VPN") : "";
    block += "connection test " +
             (mode.is_string() ? base::escape_control(mode.get<std::string>()) : std::string("?")) +
             " (" + base::member(report, "secs").dump() + " s)" + vpn_text + "\n";

    const json& nodes = base::member(report, "nodes");
    if (nodes.is_array()) {
        for (const json& node : nodes) {
            // Each figure is rendered by nettest_value_text from a JSON Pointer into this node's
            // record.
            auto v = [&](const char* pointer) { return nettest_value_text(node, pointer); };
            const json& pick = base::member(node, "pick");
            // Widths 16, 10 and 9 keep address, name and verdict in columns across nodes, and the
            // fields after them are unpadded. `why` is dumped as JSON, so its list shows with
            // brackets and quotes. Only a node whose `pick` is the boolean true gets the
            // matchmaker marker.
            block +=
                "  " +
                padded(base::escape_control(base::text_or_empty(base::member(node, "ip"))), 16) +
                " " +
                padded(base::escape_control(base::text_or_empty(base::member(node, "name"))), 10) +
                " " +
                padded(base::escape_control(base::text_or_empty(base::member(node, "verdict"))),
                       9) +
                " " + base::escape_control(base::text_or_empty(base::member(node, "transport"))) +
                " ping " + v("/ping/best") + " relay_ms " + v("/ping/relay_ms") + " burst " +
                v("/burst/got") + "/40 | rtt p50 " + v("/rtt/p50") + " p95 " + v("/rtt/p95") +
                " max " + v("/rtt/max") + " | turn avg " + v("/turn/avg") + " p95 " +
                v("/turn/p95") + " | pauses " + v("/ticks/pauses") + " max " +
                v("/ticks/max_gap_ms") + " jitter " + v("/ticks/jitter_ms") + " | loss up " +
                v("/du/up_loss_pct") + "% down " + v("/du/down_loss_pct") + "% reord " +
                v("/du/reorder_pct") + "% resent " + v("/du/resent") + " | proxy " +
                v("/proxy/back") + "/" + v("/proxy/parts") + " wrong " + v("/proxy/wrong") + " | " +
                base::escape_control(base::member(node, "why").dump()) +
                (pick.is_boolean() && pick.get<bool>() ? " <- matchmaker" : "") + "\n";
        }
    }

    // The relic line is written only when `relic` is an object. Its relays are joined as "addr
    // best" pairs separated by commas, each best dumped as JSON, so a missing one prints null.
    const json& relic = base::member(report, "relic");
    if (relic.is_object()) {
        std::string addresses;
        const json& relays = base::member(relic, "relays");
        if (relays.is_array()) {
            bool first = true;
            for (const json& r : relays) {
                if (!first) addresses += ", ";
                addresses += base::escape_control(base::text_or_empty(base::member(r, "addr"))) +
                             " " + base::member(r, "best").dump();
                first = false;
            }
        }
        const json& api = base::member(relic, "api");
        // Missing relic or api members dump as null, so the line keeps its shape when the API
        // probe left no figures.
        block +=
            "  Relic direct     " +
            padded(base::escape_control(base::text_or_empty(base::member(relic, "verdict"))), 9) +
            " relays " + base::member(relic, "open").dump() + "/4 med " +
            base::member(relic, "ms").dump() + " ms (" + addresses + ") | api " +
            base::member(api, "got").dump() + "/5 " + base::member(api, "kb").dump() + " KB in " +
            base::member(api, "secs").dump() + " s " +
            base::escape_control(base::text_or_empty(base::member(api, "err"))) + "\n";
    }

    const json& hints = base::member(report, "hints");
    // An empty or absent hints array prints no line. Each hint becomes its code followed by its
    // nodes dumped as JSON, with hints separated by semicolons.
    if (hints.is_array() && !hints.empty()) {
        std::string joined;
        bool first = true;
        for (const json& h : hints) {
            if (!first) joined += "; ";
            joined += base::escape_control(base::text_or_empty(base::member(h, "code"))) + " " +
                      base::escape_control(base::member(h, "nodes").dump());
            first = false;
        }
        block += "  hints: " + joined + "\n";
    }
    return block;
}

std::string valid_utf8_part(std::string_view bytes) {
    // Valid input is copied whole without walking it.
    if (base::is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        // Each sequence is taken straight from the input when valid. An invalid one is skipped by
        // the length decode_utf8 reports for it.
        const base::Utf8Char c = base::decode_utf8(bytes, i);
        if (c.valid) out.append(bytes.substr(i, c.length));
        i += c.length;
    }
    return out;
}

std::string keep_log_tail(std::string text, std::size_t cap) {
    if (text.size() <= cap) return text;
    // Start where exactly `cap` bytes remain, then step over continuation bytes (10xxxxxx) so the
    // kept text never begins inside a character; the result can thus come out shorter than cap.
    // E.g. with 10 bytes and cap 4, start is 6, and if byte 6 is a continuation byte start moves
    // to 7.
    std::size_t start = text.size() - cap;
    while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
    return text.substr(start);
}

json nettest_summary(const json& node) {
    auto copy = [&](const char* key) { return base::member(node, key); };
    // med prefers the median and falls back to the average, so a record with only avg still gives
    // one. Both missing or non-finite leave null.
    json med = finite_or_null(base::number_at(node, "rtt", "p50"));
    if (med.is_null()) med = finite_or_null(base::number_at(node, "rtt", "avg"));
    // Only whether the record has a non-null cut is uploaded, not its content.
    const json& cut = base::member(node, "cut");
    // max_gap_ms is the larger of the tick gap and the server's gap, missing ones counting as 0,
    // so it is always a number. The other figures stay null when absent.
    return {
        {"ip", copy("ip")},
        {"transport", copy("transport")},
        {"verdict", copy("verdict")},
        {"why", copy("why")},
        {"med", std::move(med)},
        {"loss_up", finite_or_null(base::number_at(node, "du", "up_loss_pct"))},
        {"loss_down", finite_or_null(base::number_at(node, "du", "down_loss_pct"))},
        {"stall_ms", finite_or_null(base::number_at(node, "stall_ms"))},
        {"max_gap_ms", std::max(finite_or_zero(base::number_at(node, "ticks", "max_gap_ms")),
                                finite_or_zero(base::number_at(node, "server", "max_gap_ms")))},
        {"cut", !cut.is_null()},
        {"secs", finite_or_null(base::number_at(node, "secs"))},
    };
}

json nettest_upload_body(const json& report) {
    json nodes = json::array();
    // A report without a nodes array uploads an empty nodes list rather than failing.
    const json& list = base::member(report, "nodes");
    if (list.is_array()) {
        for (const json& node : list) nodes.push_back(nettest_summary(node));
    }
    // The top-level fields are copied as they are, and a missing one becomes null.
    return {
        {"v", 1},
        {"ts", base::member(report, "ts")},
        {"mode", base::member(report, "mode")},
        {"vpn", base::member(report, "vpn")},
        {"launcher", base::member(report, "launcher")},
        {"os", base::member(report, "os")},
        {"nodes", std::move(nodes)},
    };
}

}  // namespace tevra::core::nettest
