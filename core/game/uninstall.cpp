#include "core/game/uninstall.h"

#include <algorithm>
#include <set>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/unicode_text.h"
#include "core/addons/addon_housekeeping.h"
#include "core/update/state.h"
#include "platform/files.h"

namespace tevra::core {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kModFolders[] = {"Tevra",          "Tevra_bin",  "Tevra_bin_Test",
                                            "Tevra_Test",     "Tevra_DLLs", "halden",
                                            ".tevra_launcher"};

constexpr std::string_view kModExtensions[] = {".exe",    ".module",     ".config", ".lua",
                                               ".shells", ".cullsphere", ".bmp",    ".ico"};

// A "winmm.dll" that names the patch-set folder in its bytes is a stand-alone loader of the
// maker's patch set; any other one belongs to someone else and stays.
bool is_patch_set_loader(const fs::path& file) {
    Result<std::string> bytes = platform::read_file(file);
    return bytes && bytes->find("halden") != std::string::npos;
}

}  // namespace

nlohmann::json uninstall_result_json(const UninstallResult& result) {
    return {{"files", result.files}, {"removed", result.removed}};
}

bool is_mod_root_file(std::string_view name) {
    const std::string lower = base::ascii_lower(name);
    if (lower.size() < 5 || !lower.starts_with("tevra")) return false;
    if (lower.find(".launchconfig") != std::string::npos) return true;
    return std::any_of(std::begin(kModExtensions), std::end(kModExtensions),
                       [&lower](std::string_view ext) { return lower.ends_with(ext); });
}

UninstallResult uninstall_mod(const fs::path& game, const std::vector<Component>& components) {
    UninstallResult result;

    // Add-ons first, each followed by the game files it had replaced. Records of add-ons the
    // configuration no longer lists, and backups left without a record, are handled too: they
    // would otherwise be lost with the records folder.
    std::set<std::string> visited;
    auto remove_component = [&](std::string_view id) {
        result.files += remove_installed_files(component_target(game, id));
        restore_backup(game, id);
        visited.insert(sanitize_id(id));
    };
    for (const Component& c : components) remove_component(c.id);
    std::vector<std::string> recorded = component_ids(game);
    std::sort(recorded.begin(), recorded.end());
    for (const std::string& id : recorded) {
        if (!visited.contains(id)) remove_component(id);
    }
    // A backup whose record went before all of its add-on's files did still holds the game's
    // own files; the records folder and everything in it goes below.
    std::vector<std::string> kept_backups;
    std::error_code list_ec;
    for (fs::directory_iterator it(records_dir(game) / "backup", list_ec), end;
         !list_ec && it != end; it.increment(list_ec)) {
        std::error_code kind_ec;
        if (!it->is_directory(kind_ec)) continue;  // the copies' records sit beside the folders
        kept_backups.push_back(it->path().filename().string());
    }
    std::sort(kept_backups.begin(), kept_backups.end());
    for (const std::string& name : kept_backups) restore_backup(game, name);
    for (const std::string& id : vanilla_component_ids(game)) {
        result.files += remove_installed_files(vanilla_component_target(game, id));
    }
    result.files += remove_installed_files(vloader_target(game));
    result.files += remove_installed_files(patch_target(game));

    for (std::string_view name : kModFolders) {
        const fs::path folder = game / name;
        std::error_code ec;
        if (!fs::is_directory(fs::symlink_status(folder, ec))) continue;
        fs::remove_all(folder, ec);
        if (!ec) result.removed.emplace_back(name);
    }

    std::error_code ec;
    std::vector<fs::path> entries;
    // A listing that fails part way still gives what it listed: those files go.
    for (fs::directory_iterator it(game, ec), end; !ec && it != end; it.increment(ec)) {
        entries.push_back(it->path());
    }
    std::sort(entries.begin(), entries.end());
    for (const fs::path& entry : entries) {
        const std::string name = entry.filename().string();
        const bool loader = base::ascii_lower(name) == "winmm.dll";
        if (!loader && !is_mod_root_file(name)) continue;
        std::error_code file_ec;
        if (!fs::is_regular_file(fs::symlink_status(entry, file_ec))) continue;
        if (loader && !is_patch_set_loader(entry)) continue;
        if (fs::remove(entry, file_ec) && !file_ec) result.removed.push_back(name);
    }
    return result;
}

}  // namespace tevra::core
