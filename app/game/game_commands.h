// The page commands of the game folder and the game mode: `pick_game_dir` (a worker thread: it
// waits for the folder dialog), `open_game_dir` and `set_game_mode` (the event-loop thread).
#pragma once

#include <string>

#include "app/commands/dispatcher.h"

namespace tevra::app {

class App;

// Asks the player for the game folder. Cancelled: the status report, nothing changed. A folder
// without the game's marker file: "{marker} not found in this folder". Else the folder becomes
// the saved `game_dir` and the answer is the status report.
Answer pick_game_dir(App& app);

// Opens the game folder in the file manager: null, "game folder not found", or the opener's
// error text.
Answer open_game_dir(App& app);

// Stores the game mode ("vanilla" for exactly "vanilla", else the mod) and answers the status
// report; refused while the game runs or an update runs.
Answer set_game_mode(App& app, const std::string& mode);

void register_game_commands(CommandTable& table);

}  // namespace tevra::app
