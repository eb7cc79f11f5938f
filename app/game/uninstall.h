// The command `uninstall_tevra`: takes the mod out of the game folder (see core/game/uninstall.h),
// resets the game mode and channel choices, and asks Steam to verify the game's files so that
// it restores anything of the game the mod had changed. Runs on the event-loop thread.
#pragma once

#include "app/commands/dispatcher.h"

namespace tevra::app {

class App;

// The link that makes Steam verify the game's files.
inline constexpr std::string_view kSteamValidateLink = "steam://validate/56400";

// Refused while the game runs, while an update runs, without a game folder, and for a folder
// without "DOW2.exe"; answers {"files", "removed"}.
Answer uninstall_tevra(App& app);

void register_uninstall_commands(CommandTable& table);

}  // namespace tevra::app
