// Placing add-ons for the game mode (the shared rules of which add-on is wanted and what stands in
// its way are in core/addons/components.h): the patch's file set, and the placement steps of the
// add-on passes: pruning vanilla-mode components, sweeping stray DLLs out of the patch-set folder
// "halden" and taking the vanilla loader out. Names and paths are compared after lowering ASCII A-Z
// only. Nothing here reports an error: what cannot be read, deleted or moved is skipped. Pure
// functions over the game folder; the caller keeps writers apart. Any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/addons/components.h"
#include "core/config/launcher_config.h"

namespace tevra::core {

inline constexpr std::string_view kModGameWord = "tevra";
inline constexpr std::string_view kVanillaGameWord = "vanilla";

// The lower-cased paths of the patch record.
FileSet patch_file_set(const std::filesystem::path& game);

// Removes the vanilla-mode copies of components no longer listed for "vanilla" or not wanted.
// Answers the placed paths of the deleted files.
std::vector<std::string> prune_vanilla_components(const std::filesystem::path& game,
                                                  const std::vector<Component>& components,
                                                  const std::map<std::string, bool>& switches);

// Moves the DLLs of "halden" that no unchanged vanilla-mode record lists into a fresh
// ".tevra_cache/old-addons-{now}/halden" folder. Answers "halden/{name}" of each moved file.
std::vector<std::string> sweep_stray_patch_dlls(const std::filesystem::path& game,
                                                std::uint64_t now_seconds);

// When the launcher's own vanilla loader ("winmm.dll", as its record says) is in place: keeps a
// copy in the content cache and deletes it. True when it was deleted.
bool remove_vanilla_loader(const std::filesystem::path& game);

// A folder ".tevra_cache/{prefix}{now}" that does not exist yet: the plain name when it is free,
// else the same name with "-2", "-3"... behind it, so that a second call within the same second
// never replaces what an earlier one moved. Nothing is created.
std::filesystem::path fresh_dated_folder(const std::filesystem::path& game, std::string_view prefix,
                                         std::uint64_t now_seconds);

}  // namespace tevra::core
