#include "app/update/update_job.h"

#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "app/commands/dispatcher.h"
#include "app/game/game.h"
#include "app/runtime/app.h"
#include "app/servers/host_lists.h"
#include "app/servers/reach.h"
#include "app/servers/refresh.h"
#include "app/update/lan_sharing.h"
#include "core/addons/addon_components.h"
#include "core/addons/addon_dlls.h"
#include "core/addons/addon_housekeeping.h"
#include "core/addons/addon_options.h"
#include "core/game/game_mode.h"
#include "core/update/manifest.h"
#include "core/update/state.h"
#include "platform/clock.h"
#include "platform/file.h"

namespace tevra::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr auto kProgressInterval = std::chrono::milliseconds(120);

// What `start_update_job` hands to the update thread: copies, so the thread never needs the
// locks of `App` until its end steps.
struct JobInputs {
    core::LauncherConfig config;
    Settings settings;
    fs::path game;
    std::string channel;
    std::string version;
    core::MirrorSet mirrors;
    // Manifests are signed with the key that signs launcher.json.
    std::string manifest_key;
    bool repair = false;
    bool components_only = false;
    // Where the download pass asks other launchers on the LAN first; none while empty.
    core::LanFetch lan;
};

class UpdateThread {
public:
    UpdateThread(App& app, JobInputs inputs)
        : app_(app), in_(std::move(inputs)), throttle_(Clock::now()) {
        const std::uint64_t mb = in_.settings.cache_mb.value_or(0);
        cache_limit_ = !in_.settings.cache_mb ? core::kDefaultCacheLimit
                       : mb > std::numeric_limits<std::uint64_t>::max() / 1048576
                           ? std::numeric_limits<std::uint64_t>::max()
                           : mb * 1048576;
        choices_.components = in_.settings.components;
        choices_.comp_options = in_.settings.comp_options;
        choices_.comp_values = in_.settings.comp_values;
    }

    // The job's work, on its thread.
    Status work(const core::JobRun<core::UpdateProgress>& run) {
        sink_ = [&run](const core::UpdateProgress& report) { run.progress(report); };
        emit_net_event(app_, "start");
        Status outcome = patch_pass(summary_);
        if (outcome.ok()) {
            outcome = core::is_vanilla_mode(in_.config, in_.settings.game_mode) ? vanilla_pass()
                                                                                : mod_pass();
        }
        return outcome;
    }

    // The job's progress sink: what reaches the page.
    void emit_progress(const core::UpdateProgress& report) {
        if (!throttle_.admit(report.phase, Clock::now())) return;
        app_.emit_ordered_event("progress", core::progress_json(report));
    }

    // The end steps, last in the job's work (also after an unexpected failure of the passes), so
    // they are done before the job stops counting as running.
    void settle(const Status& outcome) {
        detect_installed_version(app_);
        if (outcome.ok()) remember_last_mirror(app_, core::current_mirror_url(in_.mirrors));
        // A job cut short here (cancelled, a full disk, a checksum) says nothing about the
        // mirror, so only a mirror fault or a success elsewhere demotes the first mirror.
        if (!in_.mirrors.cancelled() &&
            (outcome.ok() || !core::is_local_failure(outcome.error()))) {
            mark_first_mirror_lost(app_.reach(), in_.mirrors, outcome.ok());
        }
        // The error is stored while the job still works, so a job started right after this one
        // never has its cleared `last_error` overwritten by this job's.
        if (!outcome.ok()) app_.last_error.set(outcome.error().message);
    }

    // The job's done callback: the job no longer counts as running, so a page that hears
    // `update_done` may start the next job at once.
    void announce(const Status& outcome) {
        // Members in the order the page's event form gives them.
        nlohmann::ordered_json done;
        done["ok"] = outcome.ok();
        if (outcome.ok()) {
            done["summary"] = core::summary_json(summary_);
        } else {
            done["error"] = outcome.error().message;
            done["cancelled"] = outcome.error().kind == ErrorKind::Cancelled;
        }
        app_.emit_ordered_event("update_done", done);
    }

private:
    core::UpdateOptions options(std::string channel, bool repair) const {
        return {std::move(channel), cache_limit_, repair};
    }

    Status patch_pass(core::UpdateSummary& summary) {
        if (in_.components_only) return {};
        auto manifest = core::load_manifest(in_.game, in_.mirrors, in_.version, in_.manifest_key);
        if (!manifest) return manifest.error();
        core::UpdateOptions opts = options(in_.channel, in_.repair);
        // The installed version's manifest, when its verified copy is cached, tells the engine
        // which chunks the old files hold before it reads them.
        opts.installed_manifest = [this](std::string_view version) {
            return core::load_cached_manifest(in_.game, version, in_.manifest_key);
        };
        auto done = core::run_update(core::patch_target(in_.game), in_.mirrors, *manifest, opts,
                                     sink_, in_.lan);
        if (!done) return done.error();
        summary = *done;
        return {};
    }

    // `trust_nothing`: every file is hashed and none is taken as installed on its size alone.
    Status install(const core::InstallTarget& target, const core::UpdateManifest& manifest,
                   std::string channel, bool trust_nothing = false) {
        auto done = core::run_update(target, in_.mirrors, manifest,
                                     options(std::move(channel), trust_nothing), sink_, in_.lan);
        if (!done) return done.error();
        // The job's summary counts every file it wrote, so an add-on install never reads as
        // "everything is up to date".
        summary_.updated += done->updated;
        summary_.removed += done->removed;
        summary_.downloaded += done->downloaded;
        summary_.reused += done->reused;
        summary_.from_cache += done->from_cache;
        summary_.from_lan += done->from_lan;
        return {};
    }

    Status vanilla_pass() {
        const fs::path& game = in_.game;
        const auto& components = in_.config.components;
        const std::uint64_t now = platform::system_clock().unix_seconds();
        (void)core::retire_old_addons(game, components, now);
        (void)core::remove_disabled_dll_copies_halden(game, components);
        (void)core::prune_vanilla_components(game, components, in_.settings.components);
        (void)core::sweep_stray_patch_dlls(game, now);

        for (const core::Component& component : components) {
            if (!core::component_for_game(component.games, core::kVanillaGameWord) ||
                !core::component_wanted(game, component, in_.settings.components)) {
                continue;
            }
            auto manifest =
                core::load_manifest(game, in_.mirrors, component.version, in_.manifest_key);
            if (!manifest) return manifest.error();
            const core::InstallTarget target = core::vanilla_component_target(game, component.id);
            const auto dlls = core::next_tevra_dll_files(*manifest);
            if (dlls.empty()) {
                if (!core::read_state(target).files.empty()) core::remove_installed_files(target);
                continue;
            }
            seed_cache_from_mod_copies(component, dlls);
            if (auto st = install(target, *manifest, component.id); !st) return st;
        }

        if (in_.config.vanilla && !in_.config.vanilla->loader.empty()) {
            auto manifest = core::load_manifest(game, in_.mirrors, in_.config.vanilla->loader,
                                                in_.manifest_key);
            if (!manifest) return manifest.error();
            if (auto st = install(core::vloader_target(game), *manifest, "vanilla"); !st) return st;
        }
        core::apply_vanilla_component_options(game, components, choices_);
        return {};
    }

    // The vanilla-mode copy of an add-on's DLLs is the mod-mode copy placed elsewhere: offering
    // the installed files to the content cache spares downloading them again.
    void seed_cache_from_mod_copies(const core::Component& component,
                                    const std::vector<const core::ManifestFile*>& dlls) {
        const core::InstallTarget mod_target = core::component_target(in_.game, component.id);
        const core::State mod_record = core::read_state(mod_target);
        for (const core::ManifestFile* file : dlls) {
            const std::string hex = core::sha_hex(file->sha);
            auto entry = std::find_if(
                mod_record.files.begin(), mod_record.files.end(),
                [&](const core::StateFile& f) { return f.path == file->path && f.sha == hex; });
            if (entry == mod_record.files.end()) continue;
            std::error_code ec;
            if (fs::exists(core::cache_dir(in_.game) / hex, ec)) continue;
            auto source = core::target_file_path(mod_target, entry->path);
            if (!source) continue;
            platform::File opened = platform::File::open_read(*source, ec);
            if (ec) continue;
            auto hashed = core::hash_file(std::move(opened));
            if (hashed && hashed->digest == file->sha)
                core::store_in_cache(in_.game, *source, file->sha);
        }
    }

    Status mod_pass() {
        const fs::path& game = in_.game;
        const auto& components = in_.config.components;
        const core::InstallTarget patch = core::patch_target(game);
        (void)core::remove_vanilla_loader(game);
        if (core::read_state(patch).files.empty()) return {};

        (void)core::retire_old_addons(game, components, platform::system_clock().unix_seconds());
        (void)core::remove_disabled_dll_copies(game, components);
        (void)core::remove_dropped_components(game, components);

        for (const core::Component& component : components) {
            const bool wanted = core::component_wanted(game, component, in_.settings.components);
            const core::InstallTarget target = core::component_target(game, component.id);
            if (wanted) {
                auto manifest =
                    core::load_manifest(game, in_.mirrors, component.version, in_.manifest_key);
                if (!manifest) return manifest.error();
                const bool first_install = core::read_state(target).files.empty();
                if (first_install) core::back_up_replaced_files(game, component.id, *manifest);
                // A game file the add-on replaces may be as large as the add-on's own: taken on
                // its size alone it would be recorded as the add-on's and never replaced. So a
                // first install over backed-up game files hashes everything it finds.
                const bool replaces_game_files =
                    first_install && core::has_backup(game, component.id);
                if (auto st = install(target, *manifest, component.id, replaces_game_files); !st)
                    return st;
                if (component.id == "vizuverodi") {
                    if (auto st = core::write_vizuverodi_ini(game); !st) return st;
                }
            } else {
                (void)core::take_out_component(game, component.id);
            }
            if (!component.inject.empty()) {
                auto changed = core::update_injected_files(game, component.inject, wanted);
                if (!changed) return changed.error();
                for (const std::string& file : *changed) core::restamp_state_entry(patch, file);
            }
        }
        core::apply_component_options(game, components, choices_);
        return {};
    }

    App& app_;
    JobInputs in_;
    ProgressThrottle throttle_;
    core::ProgressSink sink_;
    core::UpdateSummary summary_{};
    std::uint64_t cache_limit_ = core::kDefaultCacheLimit;
    core::AddonChoices choices_;
};

Answer start_update(App& app, const Args& args) {
    if (auto st = start_update_job(app, args.boolean("repair"),
                                   args.opt_bool("componentsOnly").value_or(false));
        !st) {
        return st.error();
    }
    return json(nullptr);
}

Answer cancel_update(App& app, const Args&) {
    app.update_job.cancel();
    return json(nullptr);
}

}  // namespace

Status start_update_job(App& app, bool repair, bool components_only) {
    if (auto st = refuse_while_game_running(app); !st) return st;
    // Checked again, without a gap, by the job's own start below.
    if (app.update_running()) return Error::other("already running");
    std::optional<core::LauncherConfig> config = app.launcher_config.copy();
    if (!config) return Error::other("no connection to the update server yet");
    std::optional<fs::path> game = find_game_dir(app);
    if (!game) return Error::other("game folder not found");
    const core::State record = core::read_state(core::patch_target(*game));
    JobInputs in;
    in.channel = effective_channel(app, config->channels, record.channel);
    for (const core::Channel& channel : config->channels) {
        if (channel.id == in.channel) {
            in.version = channel.version;
            break;
        }
    }
    in.settings = app.user_settings.copy();
    in.mirrors = app.host_lists().mirror_list(in.settings.extra_mirror, &*config);
    const std::shared_ptr<std::atomic<bool>> cancel = in.mirrors.cancel;
    in.mirrors.log = forward_mirror_log(app);
    in.manifest_key = app.endpoints().config_public_key;
    app.last_error.set("");
    in.config = std::move(*config);
    in.game = std::move(*game);
    in.repair = repair;
    in.components_only = components_only;
    in.lan = app.lan().fetcher();
    auto job = std::make_shared<UpdateThread>(app, std::move(in));
    return app.update_job.start(
        [job](const core::JobRun<core::UpdateProgress>& run) {
            Status outcome =
                core::run_guarded("the update job", activity_log(), [&] { return job->work(run); });
            job->settle(outcome);
            return outcome;
        },
        [job](const core::UpdateProgress& report) { job->emit_progress(report); },
        [job](const Status& outcome) { job->announce(outcome); }, cancel);
}

ProgressThrottle::ProgressThrottle(Clock::time_point start)
    : last_emit_(start - std::chrono::seconds(1)) {}

bool ProgressThrottle::admit(std::string_view phase, Clock::time_point now) {
    if (phase != "done" && now - last_emit_ <= kProgressInterval) return false;
    last_emit_ = now;
    return true;
}

void register_update_commands(CommandTable& table) {
    table.set_handler("start_update", start_update);
    table.set_handler("cancel_update", cancel_update);
}

}  // namespace tevra::app
