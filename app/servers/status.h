// The status report `LauncherStatus`: the one JSON object the page draws its whole window from
// (the launcher's version and any newer one announced, the configuration view, the game folder
// and what is installed in it, the channel and whether an update is due, the game mode, the
// add-ons with their options, the settings the page shows and the run-time flags). Built afresh
// on every call from copies of the `App` fields, taking one lock at a time; nothing is cached.
// Any thread not holding an `App` lock (the event-loop thread for `get_status`).
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/runtime/settings.h"
#include "core/addons/components.h"
#include "core/config/launcher_config.h"

namespace tevra::app {

class App;

nlohmann::json build_launcher_status(App& app);

// {version, text, url} when the record announces a version whose numbers are greater than
// `own_version`'s, url the "windows" entry, else "all", else ""; null otherwise.
nlohmann::json launcher_update_status(const std::optional<core::LauncherUpdate>& record,
                                      std::string_view own_version);

// True when the folder holding `exe`, its parent or the parent of that holds a file "DOW2.exe".
bool exe_in_game_dir(const std::filesystem::path& exe);

// One add-on entry of the report; without a game folder the folder-dependent members are empty.
nlohmann::json component_status(const core::Component& component,
                                const std::optional<std::filesystem::path>& game,
                                const Settings& settings, const core::FileSet& vanilla_files);

// Whether the game folder still needs an add-ons-only update for the chosen game mode: in mod
// mode while the vanilla loader is in place; in vanilla mode while the loader or a wanted
// vanilla-mode add-on is missing, of another version or changed, or an unwanted one is installed.
bool mode_sync_needed(const std::filesystem::path& game, const core::LauncherConfig& config,
                      bool vanilla_mode, const Settings& settings,
                      const core::FileSet& vanilla_files);

}  // namespace tevra::app
