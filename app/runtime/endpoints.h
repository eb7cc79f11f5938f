// Every outside address and key the launcher talks to or trusts, in one value handed to `App` when
// it is made. The desktop program uses the built-in values; tests and `tevra-headless` read an
// endpoints file whose keys replace the built-in ones, so that everything points at loopback.
// Plain data; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/nettest/relay_list.h"

namespace tevra::app {

struct Endpoints {
    // Built-in download mirror base URLs (each ends in "/").
    std::vector<std::string> mirrors;
    // Built-in community-service base URLs (no trailing "/").
    std::vector<std::string> api_hosts;
    // base64 of the 32-byte Ed25519 key that verifies launcher.json, manifests and the relay list.
    std::string config_public_key;
    // The self-update key text (base64 of a two-line minisign public-key file).
    std::string updater_public_key;
    // Self-update feed URLs, tried in order.
    std::vector<std::string> updater_endpoints;
    // LAN sharing port (UDP discovery and TCP transfer) and the discovery broadcast address.
    std::uint16_t lan_port = 47120;
    std::string lan_discovery_address = "255.255.255.255";
    // The relay nodes every relay-list merge starts from, and the connection test's own list
    // (those three and one more); each entry {"ip","name"} in the endpoints file.
    std::vector<core::nettest::RelayNode> relay_nodes;
    std::vector<core::nettest::RelayNode> nettest_relay_nodes;
    // The relays' port when Relay.ini names none, and the throughput probe's TCP port.
    std::uint16_t relay_port = 47100;
    std::uint16_t throughput_port = 47110;
    // Multiplies every waiting time of `Timings`; 1 in the program.
    double time_scale = 1.0;
    // The game publisher's game-server addresses ("IPv4:port", ports 27008, 27004, 27006, 27002 in
    // that order), the base URL of its community API (the leaderboard list request is made below
    // it), and the mod's default own-lobby servers text ("host:port" pieces joined by ";").
    std::vector<std::string> publisher_game_servers;
    std::string publisher_api_base;
    std::string default_lobby_servers;
    // The code-hosting service of the launcher's and the patch set's repositories (no trailing
    // "/"): its releases API, its raw-file host and the public CDN mirror of the raw files. The
    // news feed and the events banner read them.
    std::string code_hosting_api = "https://api.github.com";
    std::string code_hosting_raw = "https://raw.githubusercontent.com";
    std::string code_hosting_cdn = "https://cdn.jsdelivr.net";

    // The values compiled into the program.
    static Endpoints built_in();
};

// Reads an endpoints document: one JSON object whose keys replace those of `base`; a key left out
// keeps its value in `base`. Unknown keys are ignored (a newer file may name keys this build does
// not use). Errors name the key and what was wrong.
Result<Endpoints> parse_endpoints(std::string_view json_text, Endpoints base);

// Reads the endpoints file at `path` over the built-in values.
Result<Endpoints> read_endpoints_file(const std::filesystem::path& path);

}  // namespace tevra::app
