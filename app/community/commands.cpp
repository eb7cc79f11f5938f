// The page's community commands: the sign-in, the event stream's state and the relayed account
// and chat calls. Quick ones run on the event loop; those that wait on the service run on workers
// (the dispatcher's table says which).
#include "app/commands/dispatcher.h"
#include "app/community/account_calls.h"
#include "app/community/community_state.h"
#include "app/community/sign_in.h"
#include "app/runtime/app.h"

namespace tevra::app {

void register_community_commands(CommandTable& table) {
    table.set_handler("c_status",
                      [](App& app, const Args&) -> Answer { return c_status_now(app); });
    table.set_handler("c_login",
                      [](App& app, const Args&) -> Answer { return browser_sign_in(app); });
    table.set_handler("c_login_local",
                      [](App& app, const Args&) -> Answer { return local_sign_in(app); });
    table.set_handler("c_login_cancel", [](App& app, const Args&) -> Answer {
        cancel_login(app);
        return nlohmann::json();
    });
    table.set_handler("c_logout", [](App& app, const Args&) -> Answer { return logout(app); });
    table.set_handler("c_stream_up", [](App& app, const Args&) -> Answer {
        return nlohmann::json(app.community().stream_up.load());
    });
    table.set_handler("c_api", [](App& app, const Args& args) -> Answer {
        return api_call(app, args.text("path"), args.opt_json("body"));
    });
    table.set_handler("mm_live", [](App& app, const Args&) -> Answer { return mm_live_call(app); });
}

}  // namespace tevra::app
