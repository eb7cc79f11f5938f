// The page's status report and refresh: `get_status` answers the launcher status on the event-loop
// thread, `refresh` fetches the configuration again on a worker.
#include "app/commands/dispatcher.h"
#include "app/servers/refresh.h"
#include "app/servers/status.h"

namespace tevra::app {

void register_status_commands(CommandTable& table) {
    table.set_handler("get_status",
                      [](App& app, const Args&) -> Answer { return build_launcher_status(app); });
    table.set_handler("refresh", [](App& app, const Args&) -> Answer { return refresh(app); });
}

}  // namespace tevra::app
