// The game on this machine: where its folder is and whether it runs. The folder is the one the
// player saved while it still holds the game's marker file, else the first Steam library that
// holds the game. Both answers are cheap (a saved folder costs one metadata query; the Steam
// search reads a few small files; the process check reads the process list once or twice). Pure
// functions; any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/processes.h"
#include "platform/steam.h"

namespace tevra::core {

// The game's processes: the game itself and the mod's own starter.
inline constexpr std::string_view kGameProcessName = "DOW2.exe";
inline constexpr std::string_view kStarterProcessName = "Tevra.exe";

// The refusal of every change to the game's files while the game runs.
inline constexpr std::string_view kGameRunningText =
    "the game is running: close it to change add-ons or update";

// Whether `folder/file_name` exists and is a file (a folder of that name does not count).
bool folder_has(const std::filesystem::path& folder, std::string_view file_name);

// The first `<library>/steamapps/common/<game_folder>` of the Steam libraries that holds
// `marker`; none when no library does.
std::optional<std::filesystem::path> find_game_in_steam(const platform::SteamHost& host,
                                                        std::string_view game_folder,
                                                        std::string_view marker);

struct GameDirLookup {
    std::optional<std::filesystem::path> dir;
    // True when `dir` was found through Steam: the caller stores it as the saved folder.
    bool found_in_steam = false;
};

// The saved folder when it holds `marker`, else the Steam search. A stale saved folder is not
// cleared when Steam finds nothing.
GameDirLookup locate_game_dir(const std::optional<std::filesystem::path>& saved,
                              const platform::SteamHost& host, std::string_view game_folder,
                              std::string_view marker);

// Whether a process of that executable name runs: names are equal when they have the same bytes
// after lower-casing ASCII A-Z. A process list that cannot be read counts as not running.
bool process_running(const platform::ProcessTable& table, std::string_view name);

// "DOW2.exe" runs, or else "Tevra.exe" runs.
bool is_game_running(const platform::ProcessTable& table);

}  // namespace tevra::core
