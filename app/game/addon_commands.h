// The page commands that change add-on files outside an update job: `set_comp_option` and
// `set_comp_value` (store the player's option and write the option files at once) and
// `clean_junk` (move add-on files no install record owns into a junk folder before a repair),
// which refuse while the game runs and while an update job runs; and `set_component` (the
// player's add-on switch, saved for the next update), which refuses while the game runs. The
// event-loop thread.
#pragma once

#include <string_view>

namespace tevra::app {

class CommandTable;

// The refusal of add-on file changes while an update job writes the same files.
inline constexpr std::string_view kUpdateRunningText =
    "files are being updated, wait a few seconds";

void register_addon_commands(CommandTable& table);

}  // namespace tevra::app
