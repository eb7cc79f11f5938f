/*
 * Builds the launcher's outside addresses and keys from constants compiled into the program, and
 * lets a JSON endpoints document override them key by key. `Endpoints::built_in` splits the
 * ";"-joined constant lists into vectors and fills both relay lists. `parse_endpoints` starts from
 * a given record and replaces only the keys the document names; each key goes through a small
 * reader that checks type and range and puts the key in front of any error. `read_endpoints_file`
 * reads the whole file and parses it over `built_in()`. The first bad key stops the parse with
 * that one error.
 */
#include "app/runtime/endpoints.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "base/strict_json.h"

namespace tevra::app {
namespace {

// Built-in lists, each one constant text with ";" between the bases.
constexpr std::string_view kBuiltinMirrors =
    "https://mirror1.tevra-files.org/tv/k7q2m9x4w1z8p5t3/;"
    "https://mirror2.tevra-files.org/tv/k7q2m9x4w1z8p5t3/;"
    "https://mirror3.tevra-files.org/tv/k7q2m9x4w1z8p5t3/;"
    "https://mirror4.tevra-files.org/tv/k7q2m9x4w1z8p5t3/";
constexpr std::string_view kBuiltinApiHosts = "https://ladder.tevra.gg;https://ladder2.tevra.gg";
// The lengths are pinned so that any edit to these constant texts fails the build until the count
// here is changed with it.
static_assert(kBuiltinMirrors.size() == 211);
static_assert(kBuiltinApiHosts.size() == 48);
// The publisher's servers are deployment values of the publisher, set at release.
constexpr std::string_view kBuiltinPublisherServers =
    "198.51.100.20:27008;198.51.100.21:27004;198.51.100.21:27006;198.51.100.22:27002";
constexpr std::string_view kBuiltinPublisherApi = "https://community.relic.example";
// The mod's first lobby server is a documentation address (RFC 5737) until the maker sets its own:
// a build without the maker's values must not stream a match to a stranger's machine.
constexpr std::string_view kBuiltinLobbyServers = "203.0.113.142:47443;lobby2.tevra.gg:47443";
// Pinned like the lists above, so a changed lobby text must have its length changed here too.
static_assert(kBuiltinLobbyServers.size() == 41);

// Splits at every ";" and keeps empty pieces between two separators, but stops once the rest is
// empty: "a;;b" gives "a", "", "b", while "a;" gives only "a" and empty text gives no entries at
// all.
std::vector<std::string> split_list(std::string_view text) {
    std::vector<std::string> out;
    while (!text.empty()) {
        auto cut = text.find(';');
        // With no ";" left, cut is npos and substr takes the whole rest as the last piece.
        out.emplace_back(text.substr(0, cut));
        if (cut == std::string_view::npos) break;
        text.remove_prefix(cut + 1);
    }
    return out;
}

// Keys are stored with CR LF after them, as the release build writes them; white space around the
// key is not part of it.
std::string trimmed(std::string_view s) {
    // Only these four ASCII white-space characters are stripped, and only at the two ends; every
    // other byte of the key stays.
    auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return std::string(s);
}

// Every error names the key in backticks, so the message points at the field of the file that was
// refused.
Error key_error(std::string_view key, const std::string& why) {
    return Error::other("endpoints: `" + std::string(key) + "`: " + why);
}

Result<std::string> text_of(std::string_view key, const json::Value& v) {
    auto s = json::read_string(v);
    if (!s) return key_error(key, s.error().message);
    return std::move(s).value();
}

Result<std::vector<std::string>> list_of(std::string_view key, const json::Value& v) {
    // The list is read with a depth of one, as a value nested in the root object.
    auto list = json::read_string_list(v, json::Depth{1});
    if (!list) return key_error(key, list.error().message);
    return std::move(list).value();
}

Result<std::uint16_t> port_of(std::string_view key, const json::Value& v) {
    auto port = json::read_u32(v);
    if (!port) return key_error(key, port.error().message);
    // read_u32 admits values far above a port, so they are refused here before the narrowing cast;
    // 70000 is an error instead of wrapping to 4464.
    if (*port > 65535) return key_error(key, "a port is at most 65535");
    return static_cast<std::uint16_t>(*port);
}

// A list of {"ip": dotted quad, "name": text} objects.
Result<std::vector<core::nettest::RelayNode>> relay_nodes_of(std::string_view key,
                                                             const json::Value& v) {
    // Anything but an array is refused before any item is looked at.
    if (v.kind != json::Value::Kind::Array) {
        return key_error(key,
                         json::invalid_type(v, "a list of {\"ip\", \"name\"} objects").message);
    }
    std::vector<core::nettest::RelayNode> out;
    for (const json::Value& item : v.items) {
        // record_fields gives one slot per listed name, in that order, and null for a field the
        // item leaves out, so [0] is "ip" and [1] is "name".
        auto fields = json::record_fields(item, json::Depth{1}, "relay node", {"ip", "name"});
        if (!fields) return key_error(key, fields.error().message);
        const json::Value* ip = (*fields)[0];
        const json::Value* name = (*fields)[1];
        // The ip is required and must be text; a missing or non-text ip in any item stops the
        // whole parse.
        if (!ip || ip->kind != json::Value::Kind::String) {
            return key_error(key, "every node needs an \"ip\" text" + json::where(item));
        }
        // parse_ipv4_strict decides what counts as an address; on failure the text and its place
        // (json::where) go into the error.
        auto address = core::nettest::parse_ipv4_strict(ip->text);
        if (!address)
            return key_error(key, "\"" + ip->text + "\" is not an IPv4 address" + json::where(*ip));
        // The name is optional: left out it stays empty text, but if given it must be a string.
        std::string name_text;
        if (name) {
            auto n = json::read_string(*name);
            if (!n) return key_error(key, n.error().message);
            name_text = std::move(n).value();
        }
        out.push_back({*address, std::move(name_text)});
    }
    return out;
}

// The maker's relay nodes. Documentation addresses (RFC 5737) until the service's own are set
// here, so a build without them sends no test burst to anybody's machine.
std::vector<core::nettest::RelayNode> builtin_relays(bool with_second_moscow) {
    // Each literal is dereferenced unchecked, so each must be text that parse_ipv4_strict accepts;
    // callers get the nodes in this order.
    std::vector<core::nettest::RelayNode> out = {
        {*core::nettest::parse_ipv4_strict("192.0.2.11"), "Poland"},
        {*core::nettest::parse_ipv4_strict("192.0.2.17"), "Germany"},
        {*core::nettest::parse_ipv4_strict("192.0.2.41"), "Moscow"},
    };
    // The fourth node goes only into the connection test's list.
    if (with_second_moscow)
        out.push_back({*core::nettest::parse_ipv4_strict("192.0.2.42"), "Moscow 2"});
    return out;
}

}  // namespace

// Every call builds a fresh record from the constants; the two keys are the compiled-in texts with
// white space removed at their ends.
Endpoints Endpoints::built_in() {
    Endpoints e;
    e.mirrors = split_list(kBuiltinMirrors);
    e.api_hosts = split_list(kBuiltinApiHosts);
    e.config_public_key = trimmed(TEVRA_CONFIG_PUBLIC_KEY);
    e.updater_public_key = trimmed(TEVRA_UPDATER_PUBLIC_KEY);
    e.publisher_game_servers = split_list(kBuiltinPublisherServers);
    e.publisher_api_base = std::string(kBuiltinPublisherApi);
    e.default_lobby_servers = std::string(kBuiltinLobbyServers);
    // Kept in this order, which is the order the feeds are tried in.
    e.updater_endpoints = {
        "https://ladder.tevra.gg/tevra/dl/updater.json",
        "https://ladder2.tevra.gg/tevra/dl/updater.json",
        "https://mirror1.tevra-files.org/tevra/dl/updater.json",
        "https://github.com/qorvel/brenn/releases/latest/download/updater.json",
    };
    // Three nodes for relay-list merges, four for the connection test.
    e.relay_nodes = builtin_relays(false);
    e.nettest_relay_nodes = builtin_relays(true);
    return e;
}

// `base` is taken by value and only this copy is edited, so an error never leaves a half-changed
// record with the caller, and a document naming no known key gives back `base` unchanged.
Result<Endpoints> parse_endpoints(std::string_view json_text, Endpoints base) {
    auto doc = json::parse(json_text);
    if (!doc) return Error::other("endpoints: " + doc.error().message);
    const json::Value& root = *doc;
    if (root.kind != json::Value::Kind::Object) {
        return Error::other("endpoints: the file must hold one JSON object");
    }
    // A repeated key is refused here; without this set the later value would silently replace the
    // earlier one.
    std::set<std::string> seen;
    for (const auto& [key, v] : root.members) {
        if (!seen.insert(key).second) {
            return Error::other("endpoints: duplicate field `" + key + "`" + json::where(v));
        }
        // The conditional yields a reference to the chosen field, so one read path fills all three
        // lists.
        if (key == "mirrors" || key == "api_hosts" || key == "updater_endpoints") {
            auto list = list_of(key, v);
            if (!list) return list.error();
            (key == "mirrors"     ? base.mirrors
             : key == "api_hosts" ? base.api_hosts
                                  : base.updater_endpoints) = std::move(list).value();
        } else if (key == "code_hosting_api" || key == "code_hosting_raw" ||
                   key == "code_hosting_cdn") {
            auto text = text_of(key, v);
            if (!text) return text.error();
            // Trailing slashes are stripped so that joining a path adds exactly one: "base//"
            // becomes "base", and a text of only slashes becomes empty.
            std::string base_url = std::move(text).value();
            while (!base_url.empty() && base_url.back() == '/') base_url.pop_back();
            (key == "code_hosting_api"   ? base.code_hosting_api
             : key == "code_hosting_raw" ? base.code_hosting_raw
                                         : base.code_hosting_cdn) = std::move(base_url);
        } else if (key == "config_public_key" || key == "updater_public_key" ||
                   key == "lan_discovery_address") {
            // These three texts are stored exactly as given, with no trimming.
            auto text = text_of(key, v);
            if (!text) return text.error();
            (key == "config_public_key"    ? base.config_public_key
             : key == "updater_public_key" ? base.updater_public_key
                                           : base.lan_discovery_address) = std::move(text).value();
        } else if (key == "publisher_game_servers") {
            auto list = list_of(key, v);
            if (!list) return list.error();
            base.publisher_game_servers = std::move(list).value();
        } else if (key == "publisher_api_base" || key == "default_lobby_servers") {
            auto text = text_of(key, v);
            if (!text) return text.error();
            (key == "publisher_api_base" ? base.publisher_api_base : base.default_lobby_servers) =
                std::move(text).value();
        } else if (key == "lan_port") {
            // The LAN port accepts any value from 0 to 65535.
            auto port = json::read_u32(v);
            if (!port) return key_error(key, port.error().message);
            if (*port > 65535) return key_error(key, "a port is at most 65535");
            base.lan_port = static_cast<std::uint16_t>(*port);
        } else if (key == "relay_nodes" || key == "nettest_relay_nodes") {
            auto nodes = relay_nodes_of(key, v);
            if (!nodes) return nodes.error();
            (key == "relay_nodes" ? base.relay_nodes : base.nettest_relay_nodes) =
                std::move(nodes).value();
        } else if (key == "relay_port" || key == "throughput_port") {
            auto port = port_of(key, v);
            if (!port) return port.error();
            // Relay and throughput ports must lie between 1 and 65535.
            if (*port == 0) return key_error(key, "a port cannot be 0");
            (key == "relay_port" ? base.relay_port : base.throughput_port) = *port;
        } else if (key == "time_scale") {
            // The number is converted from its own source text, which the kind check guarantees is
            // a JSON number.
            if (v.kind != json::Value::Kind::Number) {
                return key_error(key, json::invalid_type(v, "a number").message);
            }
            // errno is cleared first because strtod only sets it on a range error: "1e999" sets
            // ERANGE and is refused, and so are 0, negatives and any result that is not finite.
            errno = 0;
            char* end = nullptr;
            double scale = std::strtod(v.text.c_str(), &end);
            if (errno != 0 || end == v.text.c_str() || !std::isfinite(scale) || scale <= 0) {
                return key_error(key, "must be a positive number");
            }
            base.time_scale = scale;
        }
        // Other keys belong to a newer build; they are passed over.
    }
    return base;
}

Result<Endpoints> read_endpoints_file(const std::filesystem::path& path) {
    // Binary mode hands the bytes to the parser unchanged.
    std::ifstream in(path, std::ios::binary);
    if (!in) return Error::other("endpoints: cannot read " + path.string());
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // bad() after the copy catches a read error in the middle of the file, which opening alone
    // cannot show.
    if (in.bad()) return Error::other("endpoints: cannot read " + path.string());
    // Overrides are laid over the built-in values, so every key the file leaves out keeps its
    // compiled-in value.
    return parse_endpoints(bytes.str(), Endpoints::built_in());
}

}  // namespace tevra::app
