// The page commands that the dispatcher answers itself rather than handing to another area:
// the status report and the refresh, link opening, the channel and add-on
// switches, and the channel switch that starts an update. Synchronous ones run on the event-loop
// thread; `refresh` on a worker.
#pragma once

#include <string_view>

namespace tevra::app {

class App;
class CommandTable;

// Whether `open_url` hands a link on: it begins with "https://", "http://" or "steam://"
// (letter case counts).
bool openable_link(std::string_view url);

void register_inline_commands(CommandTable& table);

}  // namespace tevra::app
