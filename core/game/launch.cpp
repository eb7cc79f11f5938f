#include "core/game/launch.h"

#include <algorithm>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/unicode_text.h"
#include "core/addons/addon_components.h"
#include "core/addons/addon_dlls.h"
#include "core/addons/addon_housekeeping.h"
#include "core/addons/addon_options.h"
#include "core/files/safe_path.h"
#include "core/update/state.h"

namespace tevra::core {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDllFolder = "Tevra_DLLs";
constexpr std::string_view kNoVanillaLoaderNote =
    " (the vanilla loader is not in place - no add-ons)";

bool is_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

bool exists_at_all(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

void delete_file(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

// An inject name is one file name inside "Tevra_DLLs"; anything that would lead elsewhere is
// never joined onto the game folder.
std::optional<fs::path> dll_path(const fs::path& game, std::string_view inject) {
    if (inject.find('/') != std::string_view::npos || !is_safe_relative_path(inject)) {
        return std::nullopt;
    }
    return game / kDllFolder / fs::path(inject);
}

bool is_sha_hex(std::string_view text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

void restamp_in_patch_record(const fs::path& game, const std::vector<std::string>& files) {
    const InstallTarget patch = patch_target(game);
    for (const std::string& name : files) restamp_state_entry(patch, name);
}

// Deletes what the component's record lists and, as when an update takes a component out, puts
// back the game files it had replaced.
void take_component_out(const fs::path& game, const Component& component) {
    (void)take_out_component(game, component.id);
}

// The files at the game folder's root that wanted components installed and that are missing,
// copied back from the content cache (the vanilla loader that was just removed may have been one
// of them).
void restore_root_files(const fs::path& game, const std::vector<Component>& components,
                        const std::map<std::string, bool>& switches) {
    for (const Component& component : components) {
        if (!component_wanted(game, component, switches)) continue;
        const InstallTarget target = component_target(game, component.id);
        for (const StateFile& file : read_state(target).files) {
            if (file.path.find('/') != std::string::npos ||
                file.path.find("..") != std::string::npos || !is_sha_hex(file.sha)) {
                continue;
            }
            std::optional<fs::path> place = target_file_path(target, file.path);
            if (!place || exists_at_all(*place)) continue;
            const fs::path cached = cache_dir(game) / file.sha;
            if (!is_file(cached)) continue;
            std::error_code ec;
            fs::copy_file(cached, *place, ec);
            if (ec) {
                delete_file(*place);
                continue;
            }
            restamp_state_entry(target, file.path);
        }
    }
}

void append(std::vector<std::string>& to, std::vector<std::string> more) {
    to.insert(to.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

void prepare_mod_mode(const fs::path& game, const std::vector<Component>& components,
                      const std::map<std::string, bool>& switches, std::vector<std::string>& off) {
    if (remove_vanilla_loader(game)) restore_root_files(game, components, switches);
    append(off, remove_disabled_dll_copies(game, components));

    // Disabled add-ons: their files go, and their DLL unless an enabled component or the patch
    // itself uses a DLL of that name.
    FileSet enabled_dlls;
    for (const Component& c : components) {
        if (!c.inject.empty() && component_enabled(c, switches)) {
            enabled_dlls.insert(base::ascii_lower(c.inject));
        }
    }
    const FileSet patch_files = patch_file_set(game);
    for (const Component& c : components) {
        if (c.inject.empty() || component_enabled(c, switches)) continue;
        std::optional<fs::path> dll = dll_path(game, c.inject);
        const bool had = dll && is_file(*dll);
        take_component_out(game, c);
        const std::string rel = std::string(kDllFolder) + "/" + c.inject;
        if (dll && is_file(*dll) && !enabled_dlls.contains(base::ascii_lower(c.inject)) &&
            !patch_files.contains(base::ascii_lower(rel))) {
            delete_file(*dll);
        }
        if (had && !is_file(*dll)) off.push_back(rel);
    }

    append(off, remove_dropped_components(game, components));

    // Conflicting add-ons: their files go and their DLL leaves the loader lists. The conflict
    // files themselves are retired by the housekeeping pass.
    for (const Component& c : components) {
        if (present_conflict_files(game, c).empty()) continue;
        take_component_out(game, c);
        if (c.inject.empty()) continue;
        Result<std::vector<std::string>> rewritten = update_injected_files(game, c.inject, false);
        if (rewritten) restamp_in_patch_record(game, *rewritten);
    }

    // The loader lists name exactly the wanted DLLs that are in place. A name is judged once for
    // all components that inject it, so a switched-off add-on never takes a DLL out of the lists
    // that a wanted one shares.
    FileSet in_place;
    for (const Component& c : components) {
        if (c.inject.empty() || !component_wanted(game, c, switches)) continue;
        std::optional<fs::path> dll = dll_path(game, c.inject);
        if (dll && is_file(*dll)) in_place.insert(base::ascii_lower(c.inject));
    }
    std::vector<std::string> names;
    for (const Component& c : components) {
        if (c.inject.empty()) continue;
        const bool present = in_place.contains(base::ascii_lower(c.inject));
        Result<std::vector<std::string>> rewritten = update_injected_files(game, c.inject, present);
        if (!rewritten) continue;
        if (!present && !rewritten->empty()) names.push_back(c.inject);
        restamp_in_patch_record(game, *rewritten);
    }
    for (const std::string& name : names) {
        const bool listed = std::any_of(off.begin(), off.end(), [&name](const std::string& entry) {
            return base::ends_with_ascii_nocase(entry, name);
        });
        if (!listed) off.push_back(name);
    }
}

}  // namespace

nlohmann::json launch_guard_json(const LaunchGuardResult& result) {
    return {{"loader", result.loader},
            {"off", result.off},
            {"vanilla", result.vanilla},
            {"vanilla_loader_missing", result.vanilla_loader_missing}};
}

bool component_enabled(const Component& component, const std::map<std::string, bool>& switches) {
    auto it = switches.find(component.id);
    return it != switches.end() ? it->second : component.default_;
}

LaunchPreparation prepare_game_for_launch(const fs::path& game,
                                          const std::vector<Component>& components,
                                          const std::map<std::string, bool>& switches, bool vanilla,
                                          std::uint64_t now_seconds) {
    // Left by an earlier room join; the mod's loader must not act on them again.
    delete_file(game / kDllFolder / "RoomJoin.txt");
    delete_file(game / kDllFolder / "RoomJoin_result.txt");

    LaunchPreparation out;
    LaunchGuardResult& result = out.result;
    result.vanilla = vanilla;
    result.off = retire_old_addons(game, components, now_seconds);
    if (vanilla) {
        append(result.off, remove_disabled_dll_copies_halden(game, components));
        append(result.off, prune_vanilla_components(game, components, switches));
        append(result.off, sweep_stray_patch_dlls(game, now_seconds));
        const bool loader_in_place = vanilla_loader_in_place(vloader_target(game));
        result.vanilla_loader_missing = !loader_in_place;
        out.log_line = "launch: vanilla";
        if (!loader_in_place) out.log_line += kNoVanillaLoaderNote;
    } else {
        prepare_mod_mode(game, components, switches, result.off);
        out.log_line = "launch: tevra";
    }
    result.loader = is_patch_set_leftover(game, "winmm.dll");
    return out;
}

StartCommand expand_launch_command(const LaunchCmd& command, const fs::path& game) {
    const std::string dir = game.string();
    auto expand = [&dir](std::string text) {
        static constexpr std::string_view kPlaceholder = "{game}";
        for (std::size_t at = text.find(kPlaceholder); at != std::string::npos;
             at = text.find(kPlaceholder, at + dir.size())) {
            text.replace(at, kPlaceholder.size(), dir);
        }
        return text;
    };
    StartCommand out;
    out.argv.push_back(expand(command.program));
    for (const std::string& arg : command.args) out.argv.push_back(expand(arg));
    out.working_dir = game;
    return out;
}

std::string launch_command_log_line(const StartCommand& command) {
    std::string line = "launch: ";
    for (std::size_t i = 0; i < command.argv.size(); ++i) {
        if (i > 0) line += ' ';
        line += command.argv[i];
    }
    return line;
}

}  // namespace tevra::core
