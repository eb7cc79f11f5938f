// The game integration's side of the application: whether the game runs (checked on demand and
// watched every few seconds, with the `game_running` page event on each change), the guard that
// refuses changes to the game's files while it runs, the game folder (saved by the player or
// found through Steam), the Steam account, the game mode and channel choice, and the page
// commands `pick_game_dir`, `open_game_dir` and `set_game_mode`. Thread rules per function.
#pragma once

#include <stop_token>
#include <thread>

#include "core/result.h"

namespace tevra::app {

class App;
class CommandTable;

// Whether the game or the mod's starter runs now (one or two process list reads). Any thread.
bool is_game_running(App& app);

// Fails with "the game is running: close it to change add-ons or update" while the watched flag
// `game_running_state` is set; reads only the flag. Any thread.
Status refuse_while_game_running(App& app);

// The game watch: every `game_watch_period` (3 s in the program; the first check one period after
// the start) it checks the processes, swaps the answer into `game_running_state` and, when it
// changed, emits `game_running` with true or false. Returns when `stop` is requested. Runs on
// its own thread.
void game_running_watch(App& app, std::stop_token stop);

// Starts `game_running_watch` on a thread of its own; the returned thread stops and joins the
// watch when it is destroyed (the program may detach it instead).
std::jthread start_game_running_watch(App& app);

}  // namespace tevra::app
