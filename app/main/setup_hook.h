// The setup hook: run once by the shell, on the event-loop thread, when the shell is up and before
// the page can call commands. It wires the running launcher to the outside world: the URL scheme
// and its links, the leftover "dumps" folder, the tray, and the long-lived threads of each area.
#pragma once

#include "base/result.h"

namespace tevra::app {

class App;

// An error (only the tray's) is fatal: the shell stops the program.
Status setup_hook(App& app);

// The hook's first steps, in this order: registers the tevra:// scheme (here, on the calling
// thread, so it is done before anything later in the hook), listens for opened links, and hands
// the link the program was started with to the rooms area.
void wire_url_scheme(App& app);

}  // namespace tevra::app
