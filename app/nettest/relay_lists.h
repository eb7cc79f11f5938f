// The application side of the relay lists: fetching the signed ladder list from the community
// service's API hosts (in reachability order, demoting hosts that fail), reading the relay
// add-on's Relay.ini from the game folder, and the merged node list and relay port of one check.
// Blocking calls for worker threads (never the event-loop thread); they take the locks of the
// host lists, the reachability rankings and the settings one at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/nettest/relay_list.h"

namespace tevra::app {

class App;

// Asks the API hosts in turn for "/ladder/api/relays" through the community call pattern (8 s a
// request): the first answer below 400 decides (its verified list, or none when it is not a
// valid signed list); none when every host failed.
std::optional<std::vector<core::nettest::RelayNode>> fetch_relay_list(App& app);

// The whole text of <game folder>/Tevra_DLLs/Relay.ini; empty when there is no game folder or the
// file is missing, unreadable, larger than 1 MiB or not valid UTF-8.
std::string read_relay_ini(App& app);

// The port of the relays: Relay.ini's when it names one, else the endpoints' default.
std::uint16_t relay_port(const App& app, const core::nettest::RelayIni& ini);

// The built-in nodes merged with the ladder list and the ini nodes (at most 8 entries).
std::vector<core::nettest::RelayListEntry> merged_relay_list(
    const App& app, const std::vector<core::nettest::RelayNode>& ladder,
    const core::nettest::RelayIni& ini);

}  // namespace tevra::app
