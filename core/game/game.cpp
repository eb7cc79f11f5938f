/*
 * Finds the game's folder and tells whether the game runs. locate_game_dir checks the saved folder
 * first through folder_has; only when that folder lacks the marker does find_game_in_steam walk
 * the Steam libraries in the order steam_libraries returns them. process_running takes one
 * snapshot of the process table for each name asked about. It matches a name against both the
 * process's name and its comm field, ignoring ASCII case.
 */
#include "core/game/game.h"

#include "core/game/steam.h"

namespace tevra::core {
namespace {

namespace fs = std::filesystem;

// The sizes are checked first so the loop can index both views at once. Only ASCII A-Z is folded,
// so "dow2.EXE" matches "DOW2.exe" but any non-ASCII bytes must match exactly.
bool same_name_ascii_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

bool folder_has(const fs::path& folder, std::string_view file_name) {
    if (folder.empty() || file_name.empty()) return false;
    std::error_code ec;
    // The error_code overload turns a missing or unreadable path into false instead of throwing.
    return fs::is_regular_file(folder / fs::path(file_name), ec);
}

std::optional<fs::path> find_game_in_steam(const platform::SteamHost& host,
                                           std::string_view game_folder, std::string_view marker) {
    if (game_folder.empty()) return std::nullopt;
    // The first library holding the marker wins, so a second install in a later library is never
    // seen.
    for (const fs::path& library : steam_libraries(steam_roots(host))) {
        fs::path candidate = library / "steamapps" / "common" / fs::path(game_folder);
        if (folder_has(candidate, marker)) return candidate;
    }
    return std::nullopt;
}

GameDirLookup locate_game_dir(const std::optional<fs::path>& saved, const platform::SteamHost& host,
                              std::string_view game_folder, std::string_view marker) {
    // A saved folder that no longer holds the marker falls through to the search, and
    // found_in_steam tells the caller to store the new folder.
    if (saved && folder_has(*saved, marker)) return {saved, false};
    std::optional<fs::path> found = find_game_in_steam(host, game_folder, marker);
    if (!found) return {};
    return {found, true};
}

bool process_running(const platform::ProcessTable& table, std::string_view name) {
    std::optional<std::vector<platform::ProcessEntry>> processes = table.snapshot();
    if (!processes) return false;
    for (const platform::ProcessEntry& p : *processes) {
        if (same_name_ascii_nocase(p.name, name) || same_name_ascii_nocase(p.comm, name)) {
            return true;
        }
    }
    return false;
}

bool is_game_running(const platform::ProcessTable& table) {
    // Each call reads its own snapshot, so the starter is looked for only when no game process was
    // found.
    return process_running(table, kGameProcessName) || process_running(table, kStarterProcessName);
}

}  // namespace tevra::core
