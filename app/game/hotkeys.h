// The page's hotkey editor: the commands `hotkeys_get`, `hotkeys_save` and `hotkeys_reset`, which
// keep the player's changed bindings in the settings (`hotkeys`) and rebuild the game's
// "keydefaults.lua" from them (see core/game/hotkeys.h). Run on the event-loop thread; any thread
// that does not hold the settings lock may call them.
#pragma once

#include <filesystem>
#include <optional>

#include "app/commands/dispatcher.h"
#include "core/game/hotkeys.h"

namespace tevra::app {

class App;

// The game's settings folder: in the Proton prefix of the game folder found now, else in the
// user's Documents folder. Takes the settings lock (through the game folder search).
std::optional<std::filesystem::path> game_settings_dir(App& app);
// The same for a game folder already found.
std::optional<std::filesystem::path> game_settings_dir(
    App& app, const std::optional<std::filesystem::path>& game_dir);

// The bindings with the player's changes (from the settings, and from a "keydefaults.lua" that
// was edited outside the launcher), the grid option and whether a player file exists.
Answer hotkeys_get(App& app);

// Applies the page's changes to the settings' `hotkeys` (editable bindings only; a default key
// removes the change), writes the key files and the grid option, then saves the settings. A
// refused write changes neither the settings nor "keydefaults.lua". Refused while the game runs,
// with a text that says the changes are kept and Save writes them once the game is closed.
Answer hotkeys_save(App& app, const core::KeyMap& changes, bool grid);

// Drops every change: deletes "keydefaults.lua" and empties `hotkeys`. Refused while the game
// runs.
Answer hotkeys_reset(App& app);

void register_hotkeys_commands(CommandTable& table);

}  // namespace tevra::app
