// The page commands that the dispatcher answers itself rather than handing to another area:
// the status report and the refresh, link opening, the feedback identity, the channel and add-on
// switches, and the channel switch that starts an update. Commands whose work belongs to an area
// not built yet keep answering "not built yet: {name}". Synchronous ones run on the event-loop
// thread; `refresh` on a worker.
#pragma once

#include <string>
#include <string_view>

namespace tevra::app {

class App;
class CommandTable;

// The feedback user id: when the stored one is shorter than 16 characters, a new one of 18
// random bytes as 36 lowercase hex digits is stored and saved first. Any thread not holding the
// settings lock.
std::string feedback_uid(App& app);

// The name stored by `fb_set_name`: trimmed of Unicode white space, cut to 48 characters.
std::string feedback_name(std::string_view name);

// Whether `open_url` hands a link on: it begins with "https://", "http://" or "steam://"
// (letter case counts).
bool openable_link(std::string_view url);

void register_inline_commands(CommandTable& table);

}  // namespace tevra::app
