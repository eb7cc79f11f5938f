/*
 * Game-side helpers for the application: the running-game check, guard and watch, the game folder
 * lookup, Steam queries, the effective channel and the remembered mirror, plus the start-up
 * detection of the installed version. Settings are read or changed under `user_settings` locks and
 * saved when they change, and `find_game_dir` stores a folder found through Steam.
 * `detect_installed_version` reads the patch record while it loads, in parallel, the manifest of
 * the version named in the record's heading. It hands that manifest once to the adoption and cost
 * steps, then fills `status_cache` and `costs`.
 */
#include "app/game/game.h"

#include <exception>
#include <optional>
#include <string>
#include <thread>

#include "app/commands/dispatcher.h"
#include "app/game/game_host.h"
#include "app/runtime/app.h"
#include "app/runtime/data_folder.h"
#include "app/runtime/settings.h"
#include "app/servers/host_lists.h"
#include "app/servers/status_cache.h"
#include "core/background/thread.h"
#include "core/game/game.h"
#include "core/game/game_mode.h"
#include "core/update/installed_version.h"
#include "core/update/manifest.h"
#include "core/update/state.h"
#include "platform/files.h"

namespace tevra::app {

bool is_game_running(App& app) { return core::is_game_running(*app.game_host.processes); }

Status refuse_while_game_running(App& app) {
    if (app.game_running_state.load()) return Error::other(std::string(core::kGameRunningText));
    return {};
}

void game_running_watch(App& app, std::stop_token stop) {
    const auto period = app.timings().game_watch_period();
    // `wait_or_stop` returning false on a stop ends the loop, so the first check comes one period
    // after the start.
    while (core::wait_or_stop(stop, period)) {
        bool running = is_game_running(app);
        // `exchange` returns the previous value, so an event goes out only on a flip.
        if (app.game_running_state.exchange(running) != running) {
            app.emit_event("game_running", running);
        }
    }
}

std::jthread start_game_running_watch(App& app) {
    return core::start_guarded_thread(
        "the game watch", activity_log(),
        [&app](std::stop_token stop) { game_running_watch(app, stop); });
}

core::GameInfo game_info(App& app) {
    return app.launcher_config.with([](const std::optional<core::LauncherConfig>& config) {
        // Without a loaded config, the default game info is used.
        return config ? config->game : core::default_game_info();
    });
}

std::optional<std::filesystem::path> find_game_dir(App& app) {
    core::GameInfo game = game_info(app);
    // The settings lock stays held across the whole lookup and the save that may follow.
    auto settings = app.user_settings.lock();
    core::GameDirLookup lookup =
        core::locate_game_dir(settings->game_dir, *app.game_host.steam, game.folder, game.marker);
    // Only a folder found through Steam is written back to `game_dir`.
    if (lookup.found_in_steam) {
        settings->game_dir = lookup.dir;
        save_settings(*settings);
    }
    return lookup.dir;
}

std::vector<std::filesystem::path> steam_roots(App& app) {
    return core::steam_roots(*app.game_host.steam);
}

std::optional<core::SteamAccount> active_steam_account(App& app) {
    return core::active_steam_account(*app.game_host.steam);
}

std::string effective_channel(App& app, const std::vector<core::Channel>& channels,
                              std::string_view installed_channel) {
    return app.user_settings.with([&](const Settings& s) {
        return core::effective_channel(s.channel, channels, installed_channel);
    });
}

void remember_last_mirror(App& app, std::string_view mirror_url) {
    // An empty URL never replaces the remembered mirror.
    if (mirror_url.empty()) return;
    auto settings = app.user_settings.lock();
    // An unchanged value skips the save.
    if (settings->last_mirror == mirror_url) return;
    settings->last_mirror = std::string(mirror_url);
    save_settings(*settings);
}

void detect_installed_version(App& app) {
    // A copy, so the steps below do not depend on the config staying loaded.
    std::optional<core::LauncherConfig> config = app.launcher_config.copy();
    if (!config) return;
    std::optional<std::filesystem::path> game = find_game_dir(app);
    if (!game) return;
    std::string extra_mirror =
        app.user_settings.with([](const Settings& s) { return s.extra_mirror; });
    core::MirrorSet mirrors = app.host_lists().mirror_list(extra_mirror, &*config);
    core::ManifestLoader load = [&](std::string_view version) {
        // Every load goes through the same mirror set and the endpoints' public key.
        return core::load_manifest(*game, mirrors, version, app.endpoints().config_public_key);
    };
    // The patch record is read once for the adoption, the estimates and the next status report.
    const core::InstallTarget patch = core::patch_target(*game);
    const std::filesystem::path record_file = core::state_file_path(patch);
    const std::optional<platform::FileIdentity> identity = platform::file_identity(record_file);

    // The estimates need the installed version's manifest, named in the record's heading: it is
    // loaded on a thread of its own while the record's files are read. For a large install each
    // is megabytes of new memory, which a freshly started program spends most of its first
    // refresh faulting in.
    const std::string installed_version = core::read_state_heading(patch).version;
    std::optional<Result<core::UpdateManifest>> installed;
    std::exception_ptr installed_failure;
    core::State record;
    {
        // The jthread joins when this block ends, so `installed` and `installed_failure` are
        // settled before they are read below.
        std::jthread beside;
        // An empty heading version starts no thread, and `installed` stays empty.
        if (!installed_version.empty()) {
            beside = core::start_guarded_thread(
                "a reader of the installed manifest", {}, [&](std::stop_token) {
                    try {
                        installed = load(installed_version);
                    } catch (...) {
                        installed_failure = std::current_exception();
                    }
                });
        }
        record = core::read_state(patch);
    }
    // Rethrown only after the record has been read, which aborts the rest of the detection.
    if (installed_failure) std::rethrow_exception(installed_failure);
    // Hands out the manifest loaded beside the record once, then loads as before.
    core::ManifestLoader load_once = [&](std::string_view version) {
        if (installed && version == installed_version) {
            // Reset after the move, so a later request for the same version loads it again.
            Result<core::UpdateManifest> taken = std::move(*installed);
            installed.reset();
            return taken;
        }
        return load(version);
    };

    std::optional<core::State> adopted =
        core::adopt_unrecorded_install(*game, config->channels, load_once, app.update_job, record);
    if (adopted) {
        // After an adoption the status cache is left unset.
        record = std::move(*adopted);
    } else if (identity) {
        // Taken before the read: a record replaced meanwhile has another identity and is read
        // again by the report.
        app.status_cache.set(
            PatchRecordCache{record_file, *identity, record.version, record.channel});
    }
    // Costs are worked out against whichever record stands, adopted or read, and use the preloaded
    // manifest if it has not been taken yet.
    app.costs.set(core::download_costs(*game, config->channels, load_once, record));
}

}  // namespace tevra::app
