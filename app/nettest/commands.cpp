// The page commands of the network diagnostics: the connection test (`nettest_run`,
// `nettest_cancel`, `nettest_history`), the node-quality API (`nq_api`), the publisher probe
// (`relic_probe`) and the game network check (`game_net_check`).
#include "app/commands/dispatcher.h"
#include "app/nettest/node_quality.h"
#include "app/runtime/app.h"

namespace tevra::app {

void register_nettest_commands(CommandTable& table) {
    table.set_handler("nettest_cancel", [](App& app, const Args&) -> Answer {
        app.nettest.nettest_cancel = true;
        return nlohmann::json(nullptr);
    });
    table.set_handler("nq_api", [](App& app, const Args& args) {
        return nq_api(app, args.text("verb"), args.opt_json("body").value_or(nlohmann::json::object()));
    });
}

}  // namespace tevra::app
