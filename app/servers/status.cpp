/*
 * Builds the status report the page receives: one JSON object describing the launcher, the game
 * folder found, the installed patch and its channel, each component with its options, the settings
 * and the vanilla-mode state. `build_launcher_status` copies the configuration and settings once
 * at the start and derives most fields from those copies. The patch record is read through a cache
 * in App keyed by the state file's identity, so repeated reports skip rereading an unchanged file.
 * Component and option entries take the user's choices from the settings and fall back to the
 * configuration's defaults.
 */
#include "app/servers/status.h"

#include <map>
#include <mutex>
#include <system_error>

#include "app/game/game.h"
#include "app/runtime/app.h"
#include "app/runtime/version.h"
#include "app/servers/host_lists.h"
#include "app/servers/status_cache.h"
#include "base/unicode_text.h"
#include "base/version_numbers.h"
#include "core/game/game.h"
#include "core/game/game_mode.h"
#include "core/update/state.h"
#include "platform/files.h"
#include "platform/own_executable.h"

namespace tevra::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A linear search by id where the first match wins. A nullptr result means the channel is not
// listed, and both callers test for it.
const core::Channel* find_channel(const std::vector<core::Channel>& channels, std::string_view id) {
    for (const core::Channel& c : channels) {
        if (c.id == id) return &c;
    }
    return nullptr;
}

// `on` comes from `comp_options` under the component/option key and falls back to the option's
// default. `value` is filled only for options with choices: it uses the user's entry in
// `comp_values` when present, otherwise `option_value_text` receives no choice. Options without
// choices send an empty string.
json option_status(const core::Component& component, const core::ComponentOption& option,
                   const Settings& settings) {
    std::string key = core::option_key(component.id, option.id);
    auto on_it = settings.comp_options.find(key);
    bool on = on_it != settings.comp_options.end() ? on_it->second : option.default_;
    json choices = json::array();
    for (const core::OptionChoice& c : option.choices) {
        json choice = json::object();
        choice["value"] = c.value;
        choice["name"] = c.name;
        choices.push_back(std::move(choice));
    }
    std::string value;
    if (!option.choices.empty()) {
        auto chosen_it = settings.comp_values.find(key);
        std::optional<std::string> chosen;
        if (chosen_it != settings.comp_values.end()) chosen = chosen_it->second;
        value = core::option_value_text(option, false, chosen);
    }
    json out = json::object();
    out["id"] = option.id;
    out["name"] = option.name;
    out["group"] = option.group;
    out["on"] = on;
    out["choices"] = std::move(choices);
    out["value"] = std::move(value);
    return out;
}

// The version and channel of the patch record, kept in App between runs (see status_cache.h).
struct PatchRecord {
    std::string version;
    std::string channel;
};

// Cached texts are reused only when the state file exists and both its path and its identity equal
// those stored with the cache. Otherwise the heading is read again and, if the file exists, it
// becomes the new cache entry. A missing file neither hits nor fills the cache.
PatchRecord read_patch_record(App& app, const fs::path& game) {
    core::InstallTarget target = core::patch_target(game);
    fs::path file = core::state_file_path(target);
    const std::optional<platform::FileIdentity> id = platform::file_identity(file);
    if (id) {
        auto cache = app.status_cache.lock();
        if (*cache && (*cache)->file == file && (*cache)->identity == *id) {
            return PatchRecord{(*cache)->version, (*cache)->channel};
        }
    }
    // Only the two texts are shown: the file list is checked but not kept.
    core::State state = core::read_state_heading(target);
    PatchRecord record{std::move(state.version), std::move(state.channel)};
    if (id) app.status_cache.set(PatchRecordCache{file, *id, record.version, record.channel});
    return record;
}

}  // namespace

// Returns null unless the record names a version newer than this build. The "linux" URL is
// preferred over "all". If neither is present, the entry is still returned, with an empty URL.
json launcher_update_status(const std::optional<core::LauncherUpdate>& record,
                            std::string_view own_version) {
    if (!record || !base::version_is_newer(record->version, own_version)) return nullptr;
    std::string url;
    // This program runs on Linux: the Windows installer is never offered.
    if (auto it = record->urls.find("linux"); it != record->urls.end()) {
        url = it->second;
    } else if (auto all = record->urls.find("all"); all != record->urls.end()) {
        url = all->second;
    }
    json out = json::object();
    out["version"] = record->version;
    out["text"] = record->text;
    out["url"] = std::move(url);
    return out;
}

// Looks for DOW2.exe in the executable's folder and up to two of its parents. The parent == folder
// test stops at the filesystem root. For example, /g/bin/x/launcher checks /g/bin/x, then /g/bin,
// then /g.
bool exe_in_game_dir(const fs::path& exe) {
    fs::path folder = exe.parent_path();
    for (int i = 0; i < 3 && !folder.empty(); ++i) {
        if (core::folder_has(folder, "DOW2.exe")) return true;
        fs::path parent = folder.parent_path();
        if (parent == folder) break;
        folder = std::move(parent);
    }
    return false;
}

// With no game folder, `conflicts` stays empty and both installed versions are empty strings.
// `enabled` falls back to the component's default when the settings hold no entry.
json component_status(const core::Component& component, const std::optional<fs::path>& game,
                      const Settings& settings, const core::FileSet& vanilla_files) {
    auto enabled_it = settings.components.find(component.id);
    bool enabled =
        enabled_it != settings.components.end() ? enabled_it->second : component.default_;
    json conflicts = json::array();
    std::string installed;
    std::string vanilla_installed;
    if (game) {
        for (std::string& p : core::present_conflict_files(*game, component, vanilla_files)) {
            conflicts.push_back(std::move(p));
        }
        installed = core::read_state(core::component_target(*game, component.id)).version;
        vanilla_installed =
            core::read_state(core::vanilla_component_target(*game, component.id)).version;
    }
    json options = json::array();
    for (const core::ComponentOption& option : core::counted_options(component)) {
        options.push_back(option_status(component, option, settings));
    }
    json out = json::object();
    out["id"] = component.id;
    out["name"] = component.name;
    out["description"] = component.description;
    out["latest"] = component.version;
    out["home"] = component.home;
    out["category"] = component.category;
    out["order"] = component.order ? json(*component.order) : json(nullptr);
    out["vanilla_ok"] = core::component_for_game(component.games, "vanilla");
    out["tevra_ok"] = core::component_for_game(component.games, "tevra");
    out["vanilla_installed"] = std::move(vanilla_installed);
    out["enabled"] = enabled;
    out["conflicts"] = std::move(conflicts);
    out["installed"] = std::move(installed);
    out["options"] = std::move(options);
    return out;
}

// In tevra mode, a sync is needed only while a vanilla loader is still in place. In vanilla mode,
// a sync is needed when any of these holds: the loader's recorded version differs from the
// configured one (empty when none is configured), the loader is not in place, an installed vanilla
// component is no longer wanted, or a wanted one has a different version or a different count of
// unchanged files than its record lists.
bool mode_sync_needed(const fs::path& game, const core::LauncherConfig& config, bool vanilla_mode,
                      const Settings& settings, const core::FileSet& vanilla_files) {
    core::InstallTarget loader = core::vloader_target(game);
    if (!vanilla_mode) return core::vanilla_loader_in_place(loader);

    std::string wanted_loader = config.vanilla ? config.vanilla->loader : std::string();
    if (core::read_state(loader).version != wanted_loader) return true;
    if (!core::vanilla_loader_in_place(loader)) return true;

    // Keys are sanitized ids because the ids from `vanilla_component_ids` are looked up against
    // them.
    std::map<std::string, std::string> wanted;  // sanitized id -> version
    for (const core::Component& c : config.components) {
        if (core::component_for_game(c.games, "vanilla") &&
            core::component_wanted(game, c, settings.components, vanilla_files)) {
            wanted[core::sanitize_id(c.id)] = c.version;
        }
    }
    std::vector<std::string> installed = core::vanilla_component_ids(game);
    if (!installed.empty()) {
        if (wanted.empty()) return true;
        for (const std::string& id : installed) {
            if (wanted.count(id) == 0) return true;
        }
    }
    for (const auto& [id, version] : wanted) {
        core::InstallTarget target = core::vanilla_component_target(game, id);
        core::State state = core::read_state(target);
        if (state.version != version) return true;
        if (core::unchanged_file_paths(target).size() != state.files.size()) return true;
    }
    return false;
}

json build_launcher_status(App& app) {
    const std::optional<core::LauncherConfig> cached = app.launcher_config.copy();
    // With no configuration, an empty one is used, so lists come out empty and defaults apply,
    // while `config` and `config_loaded` still report its absence.
    const core::LauncherConfig config = cached ? *cached : core::LauncherConfig{};
    const std::optional<fs::path> game = find_game_dir(app);
    const PatchRecord installed = game ? read_patch_record(app, *game) : PatchRecord{};
    const std::string channel = effective_channel(app, config.channels, installed.channel);
    // `target` is null when the effective channel is not listed. That makes `target_version` empty
    // and `update_available` false.
    const core::Channel* target = find_channel(config.channels, channel);
    const Settings settings = app.user_settings.copy();
    const bool vanilla_mode = core::is_vanilla_mode(config, settings.game_mode);
    const core::FileSet vanilla_files =
        game ? core::vanilla_component_file_set(*game) : core::FileSet{};

    json s = json::object();
    s["launcher_version"] = launcher_version();
    auto exe = platform::own_executable_path();
    s["in_game_dir"] = exe ? exe_in_game_dir(*exe) : false;
    s["os"] = "linux";
    s["lang"] = settings.lang;
    s["config"] = cached ? core::launcher_config_to_json(*cached) : json(nullptr);
    s["config_loaded"] = cached.has_value();
    s["steam_found"] = !steam_roots(app).empty();
    s["game_dir"] = game ? json(base::to_valid_utf8(game->string())) : json(nullptr);
    s["game_found"] = game.has_value();
    s["installed_version"] = installed.version;
    s["installed_channel"] = installed.channel;
    s["channel"] = channel;
    s["target_version"] = target ? target->version : std::string();
    // For example, installed 1.2 with target 1.3 gives true, while nothing installed gives false
    // whatever the target.
    s["update_available"] =
        !installed.version.empty() && target != nullptr && target->version != installed.version;
    s["launcher_update"] = launcher_update_status(config.launcher_update, launcher_version());
    s["busy"] = app.update_running();
    s["game_running"] = app.game_running_state.load();
    s["roomjoin_dll"] = game ? core::folder_has(*game / "Tevra_DLLs", "RoomJoin.dll") : false;
    s["last_error"] = app.last_error.copy();
    s["cache_mb"] = cache_limit_mb(settings);
    s["extra_mirror"] = settings.extra_mirror;
    s["dismissed"] = settings.dismissed;
    s["mirror_count"] = app.host_lists()
                            .mirror_list(settings.extra_mirror, cached ? &*cached : nullptr)
                            .bases.size();
    s["old_copies"] =
        game ? json(core::present_conflicts_by_component(*game, config.components, vanilla_files))
             : json::array();
    s["game_mode"] = vanilla_mode ? "vanilla" : "tevra";
    // Vanilla mode counts as offered only when the entry has a non-empty loader. Even so, the
    // entry's name and description are sent whenever the entry exists.
    bool offered = config.vanilla && !config.vanilla->loader.empty();
    s["vanilla_offered"] = offered;
    if (config.vanilla) {
        json v = json::object();
        v["name"] = config.vanilla->name;
        v["description"] = config.vanilla->description;
        s["vanilla"] = std::move(v);
    } else {
        s["vanilla"] = nullptr;
    }
    s["mode_sync"] =
        game ? mode_sync_needed(*game, config, vanilla_mode, settings, vanilla_files) : false;
    json components = json::array();
    for (const core::Component& c : config.components) {
        components.push_back(component_status(c, game, settings, vanilla_files));
    }
    s["components"] = std::move(components);
    s["usage_stats"] = usage_stats_on(settings);
    s["mute_mention"] = mute_mention_on(settings);
    s["close_quits"] = close_quits_on(settings);
    s["lan_share"] = lan_share_on(settings);
    s["release_news"] = app.release_news.copy();
    json costs = json::object();
    for (const auto& [version, bytes] : app.costs.copy()) costs[version] = bytes;
    s["costs"] = std::move(costs);
    // The previous channel is sent only when it is set, differs from the current one and is still
    // listed; otherwise it is null.
    bool prev_listed = settings.prev_channel && *settings.prev_channel != channel &&
                       find_channel(config.channels, *settings.prev_channel) != nullptr;
    s["prev_channel"] = prev_listed ? json(*settings.prev_channel) : json(nullptr);
    std::string main_channel;
    // The first channel marked default wins; with none marked, `main_channel` stays empty.
    for (const core::Channel& c : config.channels) {
        if (c.default_) {
            main_channel = c.id;
            break;
        }
    }
    s["main_channel"] = std::move(main_channel);
    return s;
}

}  // namespace tevra::app
