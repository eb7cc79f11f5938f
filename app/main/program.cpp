/*
 * Builds the program in order: startup state, timings taken from the endpoints before they move
 * into the App, the command table, then the context.
 */
#include "app/main/program.h"

#include "app/main/command_registry.h"
#include "app/main/startup.h"
#include "app/runtime/data_folder.h"

namespace tevra::app {

Program start_program(Endpoints endpoints) {
    Program p;
    auto state = load_startup_state(data_dir(), endpoints);
    Timings timings{endpoints.time_scale};
    p.app = make_app(std::move(endpoints), timings, std::move(state));
    p.commands = make_command_table();
    p.context = build_app_context_at_start(p.app->endpoints());
    return p;
}

}  // namespace tevra::app
