/*
 * Checks a signed relay list and reads the relay settings of Relay.ini text. verify_relay_list
 * rebuilds the exact signed text from the answer's relays and ts, using a canonical compact JSON
 * with sorted object keys, normalised numbers and no spaces. It checks the signature against that
 * text, and only then extracts nodes whose ip is a strict dotted quad. parse_relay_ini and
 * relay_ini_bridge_mode read the port, the node list and the bridge line. merge_relay_nodes
 * combines built-in, ladder and INI nodes into one list without repeated addresses.
 */
#include "core/nettest/relay_list.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>

#include "base/ini_text.h"
#include "base/strict_json.h"
#include "base/unicode_text.h"
#include "core/signing/signature.h"

namespace tevra::core::nettest {
namespace {

// Nesting deeper than this, counting the top value as depth 1, makes canonical writing fail, and
// with it the signature check.
constexpr int kMaxSignedDepth = 32;

// The last member named `key` (a key given twice counts with its last value, as in the signed
// form).
const json::Value* member(const json::Value& object, std::string_view key) {
    // Scans every member rather than stopping at the first, so duplicates resolve the same way as
    // in write_value's sorted map.
    const json::Value* found = nullptr;
    for (const auto& [k, v] : object.members) {
        if (k == key) found = &v;
    }
    return found;
}

bool is_integer_literal(const std::string& text) {
    // Any '.', 'e' or 'E' marks a non-integer literal, so 1.0 or 1e0 is not accepted where an
    // integer is required.
    return text.find_first_of(".eE") == std::string::npos;
}

std::optional<std::int64_t> integer_i64(const json::Value& v) {
    if (v.kind != json::Value::Kind::Number || !is_integer_literal(v.text)) return std::nullopt;
    std::int64_t out = 0;
    // from_chars must consume the whole text and the value must fit in int64; a leading minus sign
    // is accepted.
    auto [end, ec] = std::from_chars(v.text.data(), v.text.data() + v.text.size(), out);
    if (ec != std::errc() || end != v.text.data() + v.text.size()) return std::nullopt;
    return out;
}

// Shortest round-trip digits laid out as fixed notation for moderate exponents and as
// "d.ddde<exp>" otherwise, with ".0" on whole values.
std::optional<std::string> write_double(double d) {
    if (!std::isfinite(d)) return std::nullopt;
    char buf[64];
    // Scientific form without a precision gives the shortest digits that read back to the same
    // double. The sign, mantissa digits and exponent are then taken apart and laid out again.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    if (ec != std::errc()) return std::nullopt;
    std::string sci(buf, end);
    std::string sign;
    if (!sci.empty() && sci[0] == '-') {
        sign = "-";
        sci.erase(0, 1);
    }
    auto e = sci.find('e');
    std::string mantissa = sci.substr(0, e);
    int exp10 = std::atoi(sci.c_str() + e + 1);
    std::string digits;
    for (char c : mantissa) {
        if (c != '.') digits += c;
    }
    // Zero, written "0e+00", becomes 0.0; negative zero becomes -0.0.
    if (digits == "0") return sign + "0.0";
    int length = static_cast<int>(digits.size());
    int kk = exp10 + 1;  // position of the decimal point after the first `kk` digits
    std::string out = sign;
    // Examples: 123 gives digits 123 and kk 3, so "123.0"; 1.5 gives digits 15 and kk 1, so "1.5";
    // 0.001 gives digits 1 and kk -2, so "0.001". 1e20 (kk 21) gives "1e20", and 1.25e-7 (kk -6)
    // gives "1.25e-7".
    if (length <= kk && kk <= 16) {
        out += digits + std::string(static_cast<std::size_t>(kk - length), '0') + ".0";
    } else if (0 < kk && kk <= 16) {
        out += digits.substr(0, static_cast<std::size_t>(kk)) + "." +
               digits.substr(static_cast<std::size_t>(kk));
    } else if (-5 < kk && kk <= 0) {
        out += "0." + std::string(static_cast<std::size_t>(-kk), '0') + digits;
    } else if (length == 1) {
        out += digits + "e" + std::to_string(kk - 1);
    } else {
        out += digits.substr(0, 1) + "." + digits.substr(1) + "e" + std::to_string(kk - 1);
    }
    return out;
}

std::optional<std::string> write_number(const std::string& text) {
    // Integer literals keep their exact digits: first as int64, then as uint64 for values above
    // the int64 range. Only larger ones, or any literal with a fraction or exponent, go through
    // double, so 1e2 is written 100.0.
    if (is_integer_literal(text)) {
        std::int64_t i = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), i);
        if (ec == std::errc() && end == text.data() + text.size()) return std::to_string(i);
        std::uint64_t u = 0;
        auto [end2, ec2] = std::from_chars(text.data(), text.data() + text.size(), u);
        if (ec2 == std::errc() && end2 == text.data() + text.size()) return std::to_string(u);
    }
    char* end = nullptr;
    double d = std::strtod(text.c_str(), &end);
    // Text that strtod does not consume entirely fails, as does an overflow to infinity in
    // write_double. Either makes the whole signed text unavailable.
    if (end != text.c_str() + text.size()) return std::nullopt;
    return write_double(d);
}

bool write_value(std::string& out, const json::Value& v, int depth) {
    // Any failure inside an array or object makes the whole value fail rather than producing a
    // partial text.
    if (depth > kMaxSignedDepth) return false;
    switch (v.kind) {
        case json::Value::Kind::Null: out += "null"; return true;
        case json::Value::Kind::Bool: out += v.boolean ? "true" : "false"; return true;
        case json::Value::Kind::Number: {
            auto n = write_number(v.text);
            if (!n) return false;
            out += *n;
            return true;
        }
        case json::Value::Kind::String: json::append_string_literal(out, v.text); return true;
        case json::Value::Kind::Array: {
            out += '[';
            for (std::size_t i = 0; i < v.items.size(); ++i) {
                if (i) out += ',';
                if (!write_value(out, v.items[i], depth + 1)) return false;
            }
            out += ']';
            return true;
        }
        case json::Value::Kind::Object: {
            // Members are re-ordered by key in std::map order, so an object written with its keys
            // in any order gives the same text.
            std::map<std::string, const json::Value*> sorted;
            for (const auto& [k, m] : v.members) sorted[k] = &m;  // the last of equal keys wins
            out += '{';
            bool first = true;
            for (const auto& [k, m] : sorted) {
                if (!first) out += ',';
                first = false;
                json::append_string_literal(out, k);
                out += ':';
                if (!write_value(out, *m, depth + 1)) return false;
            }
            out += '}';
            return true;
        }
    }
    return false;
}

bool is_usable_ini_address(std::uint32_t ip) {
    if (ip == 0 || ip == 0xFFFFFFFFu) return false;
    return (ip >> 28) != 0xE;  // 224.0.0.0/4 is multicast
}

}  // namespace

std::optional<std::uint32_t> parse_ipv4_strict(std::string_view text) {
    // Fifteen characters is the longest form, 255.255.255.255.
    if (text.empty() || text.size() > 15) return std::nullopt;
    std::uint32_t ip = 0;
    int parts = 0;
    std::size_t pos = 0;
    while (true) {
        std::size_t start = pos;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
        std::size_t len = pos - start;
        if (len == 0 || len > 3) return std::nullopt;
        if (len > 1 && text[start] == '0') return std::nullopt;
        unsigned value = 0;
        for (std::size_t i = start; i < pos; ++i)
            value = value * 10 + static_cast<unsigned>(text[i] - '0');
        if (value > 255) return std::nullopt;
        // The first part ends up in the top byte, the order ipv4_text reads it back in.
        ip = (ip << 8) | value;
        ++parts;
        if (parts == 4) break;
        if (pos >= text.size() || text[pos] != '.') return std::nullopt;
        ++pos;
    }
    if (pos != text.size()) return std::nullopt;
    return ip;
}

std::string ipv4_text(std::uint32_t ip) {
    return std::to_string(ip >> 24) + "." + std::to_string((ip >> 16) & 255) + "." +
           std::to_string((ip >> 8) & 255) + "." + std::to_string(ip & 255);
}

std::optional<std::string> compact_json(const json::Value& value) {
    std::string out;
    // Starts at depth 1, so at most 32 levels of nesting are written.
    if (!write_value(out, value, 1)) return std::nullopt;
    return out;
}

std::optional<std::string> relay_list_signed_text(const json::Value& relays, std::int64_t ts) {
    auto body = compact_json(relays);
    if (!body) return std::nullopt;
    return "{\"v\":1,\"relays\":" + *body + ",\"ts\":" + std::to_string(ts) + "}";
}

std::optional<std::vector<RelayNode>> verify_relay_list(std::string_view answer_text,
                                                        std::string_view public_key) {
    auto doc = json::parse(answer_text);
    if (!doc) return std::nullopt;
    return verify_relay_list(*doc, public_key);
}

std::optional<std::vector<RelayNode>> verify_relay_list(const json::Value& answer,
                                                        std::string_view public_key) {
    if (answer.kind != json::Value::Kind::Object) return std::nullopt;
    const json::Value* v = member(answer, "v");
    // v must be the integer 1; 1.0 or a string does not pass.
    if (!v || integer_i64(*v) != std::optional<std::int64_t>(1)) return std::nullopt;
    const json::Value* relays = member(answer, "relays");
    if (!relays) return std::nullopt;
    const json::Value* ts_value = member(answer, "ts");
    auto ts = ts_value ? integer_i64(*ts_value) : std::nullopt;
    if (!ts) return std::nullopt;
    const json::Value* sig = member(answer, "sig");
    if (!sig || sig->kind != json::Value::Kind::String) return std::nullopt;
    auto signed_text = relay_list_signed_text(*relays, *ts);
    // The signature is checked over relays of any kind before the array check, so a correctly
    // signed non-array still gives none.
    if (!signed_text || !verify_signature(public_key, *signed_text, sig->text)) {
        return std::nullopt;
    }
    if (relays->kind != json::Value::Kind::Array) return std::nullopt;
    std::vector<RelayNode> nodes;
    for (const json::Value& element : relays->items) {
        // Elements that are not objects, lack a string ip, or have a trimmed ip that is not a
        // strict dotted quad are skipped without failing the list. A missing or non-string name
        // becomes empty. A signed empty array gives an empty list, not none.
        if (element.kind != json::Value::Kind::Object) continue;
        const json::Value* ip = member(element, "ip");
        if (!ip || ip->kind != json::Value::Kind::String) continue;
        auto address = parse_ipv4_strict(base::trim_ascii_space(ip->text));
        if (!address) continue;
        const json::Value* name = member(element, "name");
        nodes.push_back({*address, name && name->kind == json::Value::Kind::String
                                       ? name->text
                                       : std::string()});
    }
    return nodes;
}

RelayIni parse_relay_ini(std::string_view text) {
    RelayIni out;
    base::for_each_ini_entry(text, "relay", [&](const std::string& key, std::string_view value) {
        if (key == "port") {
            std::string_view digits = base::trim_ascii_space(value);
            // Surrounding ASCII space and one leading '+' are allowed; anything else, or a value
            // outside 1 to 65535, sets port to none. Each later port entry replaces the earlier
            // result.
            if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
            unsigned port = 0;
            auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
            bool ok = !digits.empty() && ec == std::errc() &&
                      end == digits.data() + digits.size() && port > 0 && port <= 65535;
            out.port =
                ok ? std::optional<std::uint16_t>(static_cast<std::uint16_t>(port)) : std::nullopt;
        } else if (key == "nodes") {
            // A later nodes entry replaces the earlier list.
            out.nodes.clear();
            std::size_t pos = 0;
            while (pos <= value.size()) {
                auto next = value.find_first_of(";, ", pos);
                std::string_view piece = base::trim_ascii_space(value.substr(
                    pos, next == std::string_view::npos ? std::string_view::npos : next - pos));
                if (auto ip = parse_ipv4_strict(piece); ip && is_usable_ini_address(*ip)) {
                    out.nodes.push_back(*ip);
                }
                if (next == std::string_view::npos) break;
                pos = next + 1;
            }
        }
    });
    return out;
}

bool relay_ini_bridge_mode(std::string_view text) {
    while (true) {
        auto cut = text.find('\n');
        // Any line of the whole text counts, not only the relay section. The whole trimmed line
        // must match, case-insensitively, so "Mode=Bridge" counts but "mode = bridge" does not.
        if (base::ascii_lower(base::trim_ascii_space(text.substr(0, cut))) == "mode=bridge")
            return true;
        if (cut == std::string_view::npos) return false;
        text.remove_prefix(cut + 1);
    }
}

std::vector<RelayListEntry> merge_relay_nodes(const std::vector<RelayNode>& builtin,
                                              const std::vector<RelayNode>& ladder,
                                              const std::vector<std::uint32_t>& ini_nodes) {
    std::vector<RelayListEntry> out;
    auto find = [&](std::uint32_t ip) {
        return std::find_if(out.begin(), out.end(),
                            [&](const RelayListEntry& e) { return e.ip == ip; });
    };
    for (const RelayNode& n : builtin) {
        // Built-in entries come first and keep their position; repeats within one source are
        // dropped like repeats across sources.
        if (find(n.ip) == out.end()) out.push_back({n.ip, n.name, "builtin"});
    }
    for (const RelayNode& n : ladder) {
        auto it = find(n.ip);
        if (it != out.end()) {
            // A ladder node that is already listed only renames the entry, and only when it brings
            // a non-empty name; its source stays as first recorded.
            if (!n.name.empty()) it->name = n.name;
        } else {
            out.push_back({n.ip, n.name, "ladder"});
        }
    }
    for (std::uint32_t ip : ini_nodes) {
        // INI nodes add only new addresses, with no name.
        if (find(ip) == out.end()) out.push_back({ip, "", "ini"});
    }
    // Truncation keeps the earliest entries, so INI and then ladder additions are the first to be
    // dropped past kMaxMergedNodes.
    if (out.size() > kMaxMergedNodes) out.resize(kMaxMergedNodes);
    return out;
}

}  // namespace tevra::core::nettest
