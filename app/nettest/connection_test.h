// The connection test as the page runs it: `nettest_run` (refused while the game runs or another
// test runs; gathers the relay nodes, runs the test, adds the launcher's keys, keeps an uncancelled
// report in the history and the text log, uploads its summary for a signed-in player, writes two
// activity-log lines), `nettest_cancel` and `nettest_history`. `nettest_run` runs on a worker
// thread and blocks for the whole test (about a minute), which runs as the `App`'s connection
// test job; the other two are quick.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/dispatcher.h"
#include "app/nettest/relay_setup.h"
#include "core/background/job.h"

namespace tevra::app {

class App;

Answer nettest_run(App& app, const std::string& mode, bool vpn);
// Asks the running test to stop; answers null whether or not a test runs.
nlohmann::json nettest_cancel(App& app);
// {runs, busy, nodes, lobby_ports}.
nlohmann::json nettest_history(App& app);

// The work of the connection test job: the whole test over the Relay.ini text with the token
// copy; `run` carries the player's stop and takes the live reports.
nlohmann::json nettest_task(App& app, const core::JobRun<nlohmann::json>& run,
                            const std::string& relay_ini, const std::string& token,
                            const std::string& mode, bool vpn);

// The test over `nodes` (the runner): the report core, with a live report every half second
// while node tests run.
nlohmann::json run_nettest(App& app, const core::JobRun<nlohmann::json>& run,
                           const std::vector<CheckNode>& nodes, std::uint16_t port,
                           std::uint8_t players);

}  // namespace tevra::app
