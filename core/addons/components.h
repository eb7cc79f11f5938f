// The rules every add-on operation shares: which game an add-on is made for, whether the player
// wants it, which files in the game folder stand in its way, the files the vanilla-mode add-on
// copies own, and the text an option writes. Read-only: these look at the game folder and its
// install records and change nothing. No locks; any thread.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/config/launcher_config.h"

namespace tevra::core {

// Lower-cased (ASCII) relative paths with "/" between parts.
using FileSet = std::unordered_set<std::string>;

// An empty `games` list means the mod only ("tevra"); otherwise any entry equal to `word`, ASCII
// case ignored.
bool component_for_game(const std::vector<std::string>& games, std::string_view word);

// The unchanged files (size and modification time as recorded) of every add-on installed for the
// vanilla game, at their mapped paths, lower-cased.
FileSet vanilla_component_file_set(const std::filesystem::path& game);

// The add-on's `conflicts`, plus "halden/{inject}" when it has an inject name not listed yet,
// keeping those that hold no "..", are not files a vanilla-mode add-on placed, and exist in the
// game folder as regular files; in list order, spelled as configured.
std::vector<std::string> present_conflict_files(const std::filesystem::path& game,
                                                const Component& component,
                                                const FileSet& vanilla_files);
std::vector<std::string> present_conflict_files(const std::filesystem::path& game,
                                                const Component& component);

// The player's switch (else the add-on's default) is on and nothing stands in its way.
bool component_wanted(const std::filesystem::path& game, const Component& component,
                      const std::map<std::string, bool>& choices, const FileSet& vanilla_files);
bool component_wanted(const std::filesystem::path& game, const Component& component,
                      const std::map<std::string, bool>& choices);

// Old hand-installed copies: every add-on's conflicts (each path once, ASCII case ignored), then
// "VizuvErodi/VizuvErodi.dll" when present, then "halden/LoadingRatings.dll" when present and
// not placed by a vanilla-mode add-on.
std::vector<std::string> present_conflicts_by_component(const std::filesystem::path& game,
                                                        const std::vector<Component>& components,
                                                        const FileSet& vanilla_files);

// The text an option writes: for a choice list, the chosen value when it is one of the choices,
// else `default_value` when it is one, else the first choice; for a switch, `on`/`off` (or "1"
// and "0" when those are empty).
std::string option_value_text(const ComponentOption& option, bool on,
                              const std::optional<std::string>& chosen);

}  // namespace tevra::core
