// Taking the mod out of the game folder: every file the launcher installed (mod, add-ons,
// vanilla-mode add-ons, vanilla loader) through its install record, the game files the add-ons
// had replaced put back from their backups, the mod's folders and top-level files, and the
// launcher's records. The content cache ".tevra_cache" stays. Every failure is skipped; the
// answer counts what was removed. Pure function over the game folder; the caller keeps writers
// apart. Any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/config/launcher_config.h"

namespace tevra::core {

struct UninstallResult {
    // Files deleted through install records.
    std::uint64_t files = 0;
    // The folders removed, then the top-level files deleted, in the order of removal.
    std::vector<std::string> removed;
    bool operator==(const UninstallResult&) const = default;
};

// {"files", "removed"}.
nlohmann::json uninstall_result_json(const UninstallResult& result);

// Whether a name at the game folder's root is one of the mod's own files ("tevra..." with a
// ".launchconfig" in it or one of the mod's extensions), ASCII case ignored.
bool is_mod_root_file(std::string_view name);

// Removes the mod from `game`. `components` are those of the cached configuration (none without
// one); components that only their install records still name are removed and restored as well,
// and every backup still left is put back.
UninstallResult uninstall_mod(const std::filesystem::path& game,
                              const std::vector<Component>& components);

}  // namespace tevra::core
