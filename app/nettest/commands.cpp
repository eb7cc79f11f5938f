// The page commands of the network diagnostics: the connection test (`nettest_run`,
// `nettest_cancel`, `nettest_history`), the node-quality API (`nq_api`), the publisher probe
// (`relic_probe`) and the game network check (`game_net_check`).
#include "app/commands/dispatcher.h"
#include "app/game/game.h"
#include "app/nettest/connection_test.h"
#include "app/nettest/game_net_check.h"
#include "app/nettest/node_quality.h"
#include "app/nettest/publisher_checks.h"
#include "app/nettest/relay_setup.h"
#include "app/runtime/app.h"

namespace tevra::app {

// Each handler reads its own arguments from `Args` and hands them to the function for that task,
// so the table holds only argument plumbing.
void register_nettest_commands(CommandTable& table) {
    table.set_handler("nettest_run", [](App& app, const Args& args) {
        return nettest_run(app, args.text("mode"), args.boolean("vpn"));
    });
    table.set_handler("nettest_cancel",
                      [](App& app, const Args&) -> Answer { return nettest_cancel(app); });
    table.set_handler("nettest_history",
                      [](App& app, const Args&) -> Answer { return nettest_history(app); });
    table.set_handler("game_net_check", [](App& app, const Args&) { return game_net_check(app); });
    table.set_handler("relic_probe", [](App& app, const Args&) -> Answer {
        // The cached flag is read first; the process table is asked only when that flag is false.
        // A running game gives a report with no problem and "skipped" set to "game".
        if (app.game_running_state.load() || is_game_running(app)) {
            return nlohmann::json{{"problem", false}, {"skipped", "game"}};
        }
        // An exception from reading Relay.ini or from the probe itself becomes the same
        // {"problem": true, "why": ...} shape as a failed probe, so the page always gets a report,
        // not an error.
        try {
            return run_relic_probe_logged(app, relay_ini_bridge(relay_ini_text(app)));
        } catch (const std::exception& e) {
            return failed_relic_probe(std::string("the probe ended abnormally: ") + e.what());
        }
    });
    table.set_handler("nq_api", [](App& app, const Args& args) {
        // A missing "body" becomes an empty object; `nq_call` also replaces any non-object body
        // with {}.
        return nq_api(app, args.text("verb"),
                      args.opt_json("body").value_or(nlohmann::json::object()));
    });
}

}  // namespace tevra::app
