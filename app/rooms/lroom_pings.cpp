/*
 * Measures the delay to each relay and shares one running measurement between calls that overlap.
 * The first caller puts a shared future into running_pings under pings_lock, measures, sets the
 * result and clears the slot. A caller that finds the slot filled waits on that future instead of
 * measuring.
 */
#include "app/rooms/lroom_pings.h"

#include <map>

#include "app/nettest/relay_lists.h"
#include "app/rooms/rooms_state.h"
#include "app/runtime/app.h"
#include "app/runtime/data_folder.h"
#include "core/nettest/relay_probes.h"

namespace tevra::app {
namespace {

// Merges the ladder's list (an empty list when the fetch fails) with the add-on's Relay.ini and
// probes each relay in turn on the one port that relay_port gives.
nlohmann::json measure_relays(App& app) {
    std::string ini_text = read_relay_ini(app);
    auto ladder = fetch_relay_list(app);
    core::nettest::RelayIni ini = core::nettest::parse_relay_ini(ini_text);
    std::uint16_t port = relay_port(app, ini);
    auto nodes =
        merged_relay_list(app, ladder.value_or(std::vector<core::nettest::RelayNode>{}), ini);
    nlohmann::json pings = nlohmann::json::object();
    nlohmann::json raw = nlohmann::json::object();
    for (const auto& node : nodes) {
        auto probe = core::nettest::probe_relay_udp(node.ip, port, app.timings().nettest());
        std::string address = core::nettest::ipv4_text(node.ip);
        nlohmann::json ms = probe.ms ? nlohmann::json(*probe.ms) : nlohmann::json(nullptr);
        // pings holds -1 unless the probe was usable and has a time. raw keeps the measured time
        // even for an unusable relay, with null when there is none.
        pings[address] = probe.usable && probe.ms ? nlohmann::json(*probe.ms) : nlohmann::json(-1);
        raw[address] = {{"ms", ms}, {"got", probe.got}, {"ok", probe.usable}, {"name", node.name}};
    }
    std::string list;
    for (const auto& [address, r] : raw.items()) {  // in the byte order of the addresses
        if (!list.empty()) list += ", ";
        list += address + " " + r["ms"].dump() + (r["ok"] == true ? "" : " (no stream)");
    }
    append_log_line("lroom pings: " + list);
    return {{"pings", pings}, {"raw", raw}};
}

}  // namespace

Result<nlohmann::json> lroom_pings(App& app) {
    RoomsState& rooms = app.rooms();
    std::promise<nlohmann::json> mine;
    std::shared_future<nlohmann::json> running;
    {
        std::lock_guard<std::mutex> g(rooms.pings_lock);
        if (rooms.running_pings.valid()) {
            running = rooms.running_pings;
        } else {
            // The promise's future is installed before measuring, so any call that arrives during
            // the measurement finds it.
            rooms.running_pings = mine.get_future().share();
        }
    }
    // A measurement runs already: its result is this call's too (two at once would disturb each
    // other's bursts and double the wait).
    if (running.valid()) return running.get();
    nlohmann::json result = measure_relays(app);
    mine.set_value(result);
    {
        std::lock_guard<std::mutex> g(rooms.pings_lock);
        // Cleared only after the value is set: a call arriving in between gets the finished
        // result, and any later call measures anew.
        rooms.running_pings = {};
    }
    return result;
}

}  // namespace tevra::app
