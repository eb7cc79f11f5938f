/*
 * Carries out add-on placement steps on the game folder: building the patch record's file set,
 * deleting vanilla-mode component copies that are unlisted or unwanted, moving unrecorded DLLs out
 * of "halden", and taking out the vanilla loader. Record paths and folder names are compared after
 * ASCII lowering. Each file operation uses an error_code overload, so a failure skips only that
 * one file, and each answer lists just the paths that changed.
 */
#include "core/addons/addon_components.h"

#include <algorithm>
#include <system_error>

#include "base/unicode_text.h"
#include "core/addons/addon_text.h"
#include "core/files/safe_path.h"
#include "core/update/state.h"
#include "platform/files.h"

namespace tevra::core {
namespace fs = std::filesystem;
using platform::is_regular_file_at;
namespace {}  // namespace

FileSet patch_file_set(const fs::path& game) {
    FileSet set;
    for (const StateFile& f : read_state(patch_target(game)).files)
        set.insert(base::ascii_lower(f.path));
    return set;
}

std::vector<std::string> prune_vanilla_components(const fs::path& game,
                                                  const std::vector<Component>& components,
                                                  const std::map<std::string, bool>& switches) {
    std::vector<std::string> removed;
    for (const std::string& id : vanilla_component_ids(game)) {
        auto listed = std::find_if(components.begin(), components.end(),
                                   [&](const Component& c) { return sanitize_id(c.id) == id; });
        // A copy is kept only when its component is listed, is marked for the vanilla word and is
        // wanted; failing any one of the three sends it to deletion.
        if (listed != components.end() && component_for_game(listed->games, kVanillaGameWord) &&
            component_wanted(game, *listed, switches)) {
            continue;
        }
        const InstallTarget target = vanilla_component_target(game, id);
        for (const StateFile& f : read_state(target).files) {
            auto place = target_file_path(target, f.path);
            // Only regular files are deleted, so a folder or link at a recorded path stays.
            if (!place || !is_regular_file_at(*place)) continue;
            std::error_code ec;
            if (fs::remove(*place, ec)) removed.push_back(map_target_path(target, f.path));
        }
        // The record goes whatever the deletes gave, so later passes no longer see this id.
        remove_state(target);
    }
    return removed;
}

fs::path fresh_dated_folder(const fs::path& game, std::string_view prefix,
                            std::uint64_t now_seconds) {
    const std::string stem = std::string(prefix) + std::to_string(now_seconds);
    fs::path candidate = cache_dir(game) / stem;
    std::error_code ec;
    // symlink_status makes a dangling link count as taken; with "old-addons-100" taken,
    // "old-addons-100-2" is tried, then "-3", and so on.
    for (int n = 2; fs::exists(fs::symlink_status(candidate, ec)); ++n) {
        candidate = cache_dir(game) / (stem + "-" + std::to_string(n));
    }
    return candidate;
}

std::vector<std::string> sweep_stray_patch_dlls(const fs::path& game, std::uint64_t now_seconds) {
    std::vector<std::string> moved;
    const FileSet vanilla = vanilla_component_file_set(game);
    auto entries = platform::sorted_folder_entries(game / "halden");
    if (!entries) return moved;
    fs::path destination;
    for (const fs::directory_entry& entry : *entries) {
        const std::string name = entry.path().filename().string();
        const std::string relative = "halden/" + name;
        std::error_code type_ec;
        if (!entry.is_regular_file(type_ec) || !base::ends_with_ascii_nocase(name, ".dll") ||
            vanilla.count(base::ascii_lower(relative)) != 0) {
            continue;
        }
        // The folder is chosen on the first stray DLL, so a pass with nothing to move creates no
        // folder.
        if (destination.empty())
            destination = fresh_dated_folder(game, "old-addons-", now_seconds) / "halden";
        std::error_code mk_ec;
        fs::create_directories(destination, mk_ec);
        if (platform::rename_no_replace(entry.path(), destination / name).ok())
            moved.push_back(relative);
    }
    return moved;
}

bool remove_vanilla_loader(const fs::path& game) {
    if (!vanilla_loader_in_place(vloader_target(game))) return false;
    const fs::path loader = game / "winmm.dll";
    if (!is_regular_file_at(loader)) return false;
    // The loader is cached before the delete, so a successful delete never loses the only copy.
    store_in_cache(game, loader);
    std::error_code ec;
    return fs::remove(loader, ec);
}

}  // namespace tevra::core
