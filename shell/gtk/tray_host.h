// Whether the desktop can show the tray icon: the icon is a status-notifier item, which shows only
// while a status-notifier watcher owns its name on the session bus and reports a registered host
// (a panel that draws the items). Without one, a hidden window could never be brought back.
// Event-loop thread: the question is asked without blocking and answered on the GTK main loop.
#pragma once

#include <functional>

namespace tevra::shell {

// Asks the session bus and calls `answer` on the main loop with whether a tray host is there: a
// missing bus, no watcher, an error or no answer within a short time all count as no host.
void ask_tray_host_present(std::function<void(bool present)> answer);

}  // namespace tevra::shell
