// The game network check: the relay nodes probed over UDP one after the other, then at the same
// time the publisher probe, the mod's own lobby servers and a throughput probe per node; two
// activity-log lines and the report for the page. At most one check runs at a time. Runs on a
// worker thread and blocks for the whole check (seconds, up to a minute with unreachable hosts).
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "app/commands/dispatcher.h"

namespace tevra::app {

class App;

// The command: {"skipped": "game"} while the game runs, {"skipped": "busy"} while a check runs,
// else the report (or an error when the check ended abnormally).
Answer game_net_check(App& app);

// The check itself over the texts of Relay.ini and OwnLobby.ini; {"skipped": "game"} when the
// game starts during the UDP probes.
nlohmann::json run_game_net_check(App& app, const std::string& relay_ini,
                                  const std::string& own_lobby);

// OwnLobby.ini of the game folder's add-on folder; empty when absent, unreadable or not UTF-8.
std::string own_lobby_text(App& app);

}  // namespace tevra::app
