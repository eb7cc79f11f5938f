// The page's view of the server rankings: the commands `net_status` (both rankings as they stand)
// and `net_check` (measure both groups now), and `emit_net_rank`, the callback that saves every
// new ranking in the settings and sends it to the page as the event `net_rank`.
#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "app/servers/reach.h"

namespace tevra::app {

class App;
class CommandTable;

// The ranking callback: stores the new ranking of `service` in the settings (`net_data` for the
// mirrors, `net_api` for the community hosts) and saves settings.json under the settings lock,
// then emits `net_rank` with both rankings. Runs on the thread that finished the measurement,
// while the reachability callback lock is held.
void emit_net_rank(App& app, ReachService service, const std::vector<Probe>& ranking);

// Measures the mirrors (on a thread of its own) and the community hosts (on the caller's thread)
// at the same time, over their reach targets, and answers both rankings as they then stand.
// Blocks; runs on a worker thread.
nlohmann::json net_check(App& app);

void register_reach_commands(CommandTable& table);

// The setup hook's part: installs the rankings saved in the settings, hands over the
// configuration's community hosts and the mirror targets, installs `emit_net_rank` as the ranking
// callback and starts the first background measurement of both groups. Event-loop thread, once.
void start_server_rankings(App& app);

}  // namespace tevra::app
