// The relay node lists of the network checks: the node records, the reading and verifying of the
// signed ladder list (its signature covers a compact JSON text rebuilt from the parsed answer),
// the reading of the relay add-on's `Relay.ini`, and the merge of the built-in, ladder and ini
// nodes into the list of one check. Fetching the ladder list and finding the game folder are the
// application's part (app/nettest). Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/strict_json.h"

namespace tevra::core::nettest {

struct RelayNode {
    std::uint32_t ip = 0;  // host byte order
    std::string name;
    bool operator==(const RelayNode&) const = default;
};

struct RelayListEntry {
    std::uint32_t ip = 0;
    std::string name;
    // The source that first named the node: "builtin", "ladder" or "ini".
    std::string src;
    bool operator==(const RelayListEntry&) const = default;
};

struct RelayIni {
    std::vector<std::uint32_t> nodes;
    // Never 0.
    std::optional<std::uint16_t> port;
};

inline constexpr std::size_t kMaxMergedNodes = 8;

// Four numbers 0-255 separated by dots, no leading zero (0 itself allowed), at most 15
// characters; none for anything else.
std::optional<std::uint32_t> parse_ipv4_strict(std::string_view text);
std::string ipv4_text(std::uint32_t ip);

// The compact JSON form the service signs: no white space, object members sorted by key bytes
// (the last of two equal keys kept), minimal escapes, integers in decimal, other numbers in the
// shortest form that reads back the same (with ".0" on whole values, "1e20" for large ones).
// None when the value nests deeper than 32 levels or holds a number that cannot be read.
std::optional<std::string> compact_json(const json::Value& value);

// The text the ladder list's signature covers: {"v":1,"relays":<relays>,"ts":<ts>}. None when
// `relays` cannot be written.
std::optional<std::string> relay_list_signed_text(const json::Value& relays, std::int64_t ts);

// The nodes of a ladder answer when it passes every rule (v integer 1, relays present, ts an i64
// integer, sig a text, the signature valid under `public_key` (base64 Ed25519), relays an array);
// elements without a usable `ip` are skipped. None otherwise, and for text that is not JSON.
std::optional<std::vector<RelayNode>> verify_relay_list(std::string_view answer_text,
                                                        std::string_view public_key);
std::optional<std::vector<RelayNode>> verify_relay_list(const json::Value& answer,
                                                        std::string_view public_key);

// The [relay] section's `port` and `nodes` of a Relay.ini text. Node addresses are strict dotted
// quads; the unspecified, broadcast and multicast addresses are skipped.
RelayIni parse_relay_ini(std::string_view text);

// True when a line, trimmed, equals "Mode=bridge" ignoring ASCII case (any section).
bool relay_ini_bridge_mode(std::string_view text);

// The built-in nodes first (src "builtin"), then ladder nodes not yet listed (a ladder node with
// a built-in address only renames it, when its name is not empty), then ini nodes not yet listed;
// the first 8 entries.
std::vector<RelayListEntry> merge_relay_nodes(const std::vector<RelayNode>& builtin,
                                              const std::vector<RelayNode>& ladder,
                                              const std::vector<std::uint32_t>& ini_nodes);

}  // namespace tevra::core::nettest
