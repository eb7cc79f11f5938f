// The start of the program, shared by the desktop program and the headless bridge: everything up
// to the shell's event loop. Main thread.
#pragma once

#include <memory>

#include "app/commands/dispatcher.h"
#include "app/runtime/app.h"
#include "app/runtime/app_context.h"
#include "app/runtime/endpoints.h"

namespace tevra::app {

struct Program {
    std::unique_ptr<App> app;
    CommandTable commands;
    AppContext context;
};

// Reads the settings, the cached configuration, whether the game runs and the news from the data
// folder, assembles `App` with the waiting times scaled by the endpoints' `time_scale`, makes the
// command table and builds the application context (exit code 101 when that fails).
Program start_program(Endpoints endpoints);

}  // namespace tevra::app
