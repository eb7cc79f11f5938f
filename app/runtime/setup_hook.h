// The setup hook: run once by the shell, on the event-loop thread, when the shell is up and before
// the page can call commands. It wires the running launcher to the outside world: the URL scheme
// and its links, the leftover "dumps" folder, the tray, and the long-lived threads of each area.
#pragma once

#include "base/result.h"

namespace tevra::app {

class App;

// An error (only the tray's) is fatal: the shell stops the program.
Status setup_hook(App& app);

}  // namespace tevra::app
