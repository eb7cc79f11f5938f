/*
 * A thin adapter for the connection test. It forwards to the relay-list and probe helpers and
 * reshapes their results into RelaySetup and CheckNode values that carry dotted address text.
 * relay_setup takes Relay.ini's text from relay_ini_text, so the file is read once by the caller
 * and parsed here.
 */
#include "app/nettest/relay_setup.h"

#include "app/nettest/relay_lists.h"
#include "app/runtime/app.h"
#include "core/nettest/relay_list.h"
#include "core/nettest/relay_probes.h"
#include "platform/ipv4_socket.h"

namespace tevra::app {
namespace {

// Port 0 only fills the endpoint; just the address text is used.
std::string dotted(std::uint32_t ipv4) { return platform::Ipv4Endpoint{ipv4, 0}.address_text(); }

}  // namespace

std::string relay_ini_text(App& app) { return read_relay_ini(app); }

RelaySetup relay_setup(App& app, const std::string& relay_ini) {
    RelaySetup setup;
    auto ladder = fetch_relay_list(app);
    // A failed fetch still yields a setup: the merge then runs with an empty ladder list, leaving
    // the built-in and ini nodes.
    setup.ladder = ladder.has_value();
    core::nettest::RelayIni ini = core::nettest::parse_relay_ini(relay_ini);
    setup.port = relay_port(app, ini);
    for (const auto& entry :
         merged_relay_list(app, ladder.value_or(std::vector<core::nettest::RelayNode>{}), ini)) {
        // Each node keeps both forms of its address: the number for probing and the dotted text
        // for the page.
        setup.nodes.push_back({entry.ip, dotted(entry.ip), entry.name, entry.src});
    }
    return setup;
}

bool relay_ini_bridge(const std::string& relay_ini) {
    return core::nettest::relay_ini_bridge_mode(relay_ini);
}

nlohmann::json quick_udp_probe(App& app, std::uint32_t ipv4, std::uint16_t port) {
    return core::nettest::probe_relay_udp(ipv4, port, app.timings().nettest()).to_json();
}

// Read straight from the endpoints on each call, with no ini override unlike relay_port.
std::uint16_t relay_throughput_port(App& app) { return app.endpoints().throughput_port; }

std::vector<std::string> nettest_builtin_addresses(App& app) {
    std::vector<std::string> out;
    // Uses the connection test's own node list, not the merged list of relay_setup.
    for (const auto& node : app.endpoints().nettest_relay_nodes) out.push_back(dotted(node.ip));
    return out;
}

}  // namespace tevra::app
