/*
 * Wires the launcher's self-update into the page command table. `launcher_check` builds the feed
 * list from reachability-ranked community hosts plus the last built-in endpoint, and stores any
 * newer launcher in `app.pending_update`. `launcher_install` reads that stored update back, so it
 * needs an earlier check that found one. It runs the download as an App job, turns each report
 * into a `launcher_progress` event and waits for the job. Only then does it verify the bytes, hand
 * off and ask the shell to exit.
 */
#include "app/update/self_update_commands.h"

#include "app/game/game.h"
#include "app/runtime/app.h"
#include "app/runtime/version.h"
#include "app/servers/host_lists.h"
#include "app/servers/reach.h"
#include "app/update/self_update.h"
#include "platform/own_executable.h"

namespace tevra::app {
namespace {

// The running version is used twice: the check compares the feed against it, and it forms the
// User-Agent, as "TevraLauncher/" followed by that version.
UpdaterSettings updater_settings(App& app, std::vector<std::string> endpoints) {
    UpdaterSettings settings;
    settings.endpoints = std::move(endpoints);
    settings.public_key = app.endpoints().updater_public_key;
    settings.running_version = launcher_version();
    settings.user_agent = std::string("TevraLauncher/") + launcher_version();
    return settings;
}

}  // namespace

nlohmann::json launcher_check(App& app, const std::filesystem::path& program_folder) {
    if (!is_installed_copy(program_folder)) return nullptr;

    const std::vector<std::string>& built_in = app.endpoints().updater_endpoints;
    // With an empty built-in list this stays empty, so `community_feed_endpoints` adds no
    // code-hosting feed.
    const std::string code_hosting_feed = built_in.empty() ? std::string() : built_in.back();
    const std::vector<std::string> ranked =
        app.reach().rank_hosts(ReachService::Api, app.host_lists().api_host_list());
    auto endpoints =
        choose_feed_endpoints(community_feed_endpoints(ranked, code_hosting_feed), built_in);

    auto found = check_for_launcher_update(updater_settings(app, std::move(endpoints)));
    // A failed check and "nothing newer" both answer null, and neither touches a pending update
    // that an earlier check stored.
    if (!found.ok() || !found->has_value()) return nullptr;
    const PendingUpdate& update = **found;
    nlohmann::json answer = {{"version", update.version}, {"notes", nullptr}};
    if (update.notes) answer["notes"] = *update.notes;
    app.pending_update.set(update);
    return answer;
}

Answer launcher_install(App& app) {
    if (Status idle = refuse_while_game_running(app); !idle) return idle.error();
    const std::optional<PendingUpdate> pending = app.pending_update.copy();
    if (!pending) return Error::other("no launcher update found");

    // The download runs as a job of the App (cancelled if the App ends first); this worker
    // waits for it and answers its outcome.
    auto bytes = std::make_shared<std::vector<std::uint8_t>>();
    // The job fills the shared `bytes` buffer. This worker reads it only after `wait()` reports
    // success, so a failed or cancelled download is never verified.
    Status started = app.launcher_download.start(
        [update = *pending, bytes](const core::JobRun<DownloadedBytes>& run) -> Status {
            const std::string agent = std::string("TevraLauncher/") + launcher_version();
            // Passing the job's cancel flag lets cancelling the job, or the App ending, stop the
            // download with a Cancelled error.
            auto got = download_launcher_update(
                update, agent,
                [&run](std::uint64_t done, std::optional<std::uint64_t> total) {
                    run.progress({done, total});
                },
                run.cancel_flag().get());
            if (!got) return got.error();
            *bytes = std::move(got).value();
            return {};
        },
        [&app](const DownloadedBytes& report) {
            // When the server announced no length, "total" is sent as null.
            app.emit_event("launcher_progress",
                           {{"done", report.done},
                            {"total", report.total ? nlohmann::json(*report.total) : nullptr}});
        },
        nullptr);
    if (!started) return started.error();
    if (Status downloaded = app.launcher_download.wait(); !downloaded) return downloaded.error();
    // Nothing is written, let alone started, unless the signature holds.
    Status verified = verify_launcher_update(app.endpoints().updater_public_key, *pending, *bytes);
    if (!verified) return verified.error();
    auto installer = hand_off_to_installer(pending->version, *bytes);
    if (!installer) return installer.error();
    // Without a shell, the answer is still null and the process keeps running.
    if (app.has_shell()) app.shell().exit(0);
    return nlohmann::json(nullptr);
}

void register_self_update_commands(CommandTable& table) {
    table.set_handler("launcher_check", [](App& app, const Args&) -> Answer {
        const auto self = platform::own_executable_path();
        // When the executable's path is unknown, the answer is null and no feed is asked.
        if (!self) return nlohmann::json(nullptr);
        return launcher_check(app, self->parent_path());
    });
    table.set_handler("launcher_install",
                      [](App& app, const Args&) -> Answer { return launcher_install(app); });
}

}  // namespace tevra::app
