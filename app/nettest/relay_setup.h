// What the connection test and the game network check take from the relay library: the text of
// Relay.ini, the relay nodes of one check (the signed ladder list merged with the built-in nodes
// and those of Relay.ini) with the relay port, the bridge-mode test, the quick UDP probe, and the
// ports and built-in lists of `Endpoints`. Any worker thread; the calls that fetch or probe block.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tevra::app {

class App;

struct CheckNode {
    std::uint32_t ipv4 = 0;  // host byte order
    std::string ip;          // dotted text
    std::string name;
    std::string src;  // "builtin", "ladder" or "ini"
};

struct RelaySetup {
    // The signed ladder list was fetched and accepted (also when it was empty).
    bool ladder = false;
    // Relay.ini's port, else the default relay port.
    std::uint16_t port = 0;
    // At most 8 nodes, built-in first.
    std::vector<CheckNode> nodes;
};

// The whole text of Relay.ini of the game folder; empty when there is none or it is not UTF-8.
std::string relay_ini_text(App& app);
// Fetches the ladder list and merges it with the built-in nodes and those of `relay_ini`.
RelaySetup relay_setup(App& app, const std::string& relay_ini);
// Whether `relay_ini` still asks for bridge mode.
bool relay_ini_bridge(const std::string& relay_ini);
// The quick UDP probe of one node: {got, ms, n, tail, usable}.
nlohmann::json quick_udp_probe(App& app, std::uint32_t ipv4, std::uint16_t port);
// The relays' throughput port (47110 in the program).
std::uint16_t relay_throughput_port(App& app);
// The addresses of the connection test's built-in node list, as dotted texts.
std::vector<std::string> nettest_builtin_addresses(App& app);

}  // namespace tevra::app
