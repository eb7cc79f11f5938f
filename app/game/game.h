// The game integration's side of the application: whether the game runs (checked on demand and
// watched every few seconds, with the `game_running` page event on each change), the guard that
// refuses changes to the game's files while it runs, the game folder (saved by the player or
// found through Steam), the Steam account, the game mode and channel choice, and the page
// commands `pick_game_dir`, `open_game_dir` and `set_game_mode`. Thread rules per function.
#pragma once

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/result.h"
#include "core/config/launcher_config.h"
#include "core/game/steam.h"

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

// The game record of the cached configuration, or the built-in one when none is cached. Takes the
// configuration lock while copying. Any thread.
core::GameInfo game_info(App& app);

// The game folder: the saved `game_dir` while it holds the game's marker file, else the first
// Steam library holding the game, which then becomes the saved `game_dir` (settings saved). None
// when neither; a stale saved folder is left as it is. Holds the settings lock for the whole
// (cheap) search, so the caller must not hold it. Any thread.
std::optional<std::filesystem::path> find_game_dir(App& app);

// The Steam installation folders of this machine. Any thread.
std::vector<std::filesystem::path> steam_roots(App& app);

// The Steam account used on this computer, or none. Any thread.
std::optional<core::SteamAccount> active_steam_account(App& app);

// The channel an update installs (see core/game/game_mode.h) with the player's chosen channel read
// under the settings lock. Any thread not holding that lock.
std::string effective_channel(App& app, const std::vector<core::Channel>& channels,
                              std::string_view installed_channel);

// Stores the mirror that served the last update as `last_mirror`; an empty text or the value
// already stored changes (and saves) nothing. Any thread not holding the settings lock.
void remember_last_mirror(App& app, std::string_view mirror_url);

// Adopts an unrecorded install of the mod in the game folder and replaces `costs` with the
// download estimate of each channel's version (see core/update/installed_version.h). Does nothing
// without a cached configuration or a game folder. Loads manifests, possibly from the mirrors:
// a worker or the update thread, never the event-loop thread.
void detect_installed_version(App& app);

}  // namespace tevra::app
