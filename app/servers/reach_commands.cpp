/*
 * Connects the reachability rankings to the page and the settings. `start_server_rankings`
 * restores the saved rankings, hands over the host lists, installs `emit_net_rank` as the ranking
 * callback and starts the first background runs. `net_check` measures both groups in the
 * foreground and answers `reach_status`.
 */
#include "app/servers/reach_commands.h"

#include <thread>

#include "app/commands/dispatcher.h"
#include "app/runtime/app.h"
#include "app/runtime/data_folder.h"
#include "app/runtime/settings.h"
#include "app/servers/host_lists.h"
#include "app/servers/reach.h"
#include "core/background/thread.h"

namespace tevra::app {

void emit_net_rank(App& app, ReachService service, const std::vector<Probe>& ranking) {
    {
        // The settings lock is released at the end of this block, before the event is emitted, so
        // the emit never runs while it is held.
        auto settings = app.user_settings.lock();
        (service == ReachService::Api ? settings->net_api : settings->net_data) = ranking;
        save_settings(*settings);
    }
    app.emit_event("net_rank", app.reach().reach_status());
}

nlohmann::json net_check(App& app) {
    Reach& reach = app.reach();
    std::jthread mirrors;
    // If no thread can be started, the mirrors are measured here on the caller's thread first, so
    // the two groups run one after the other instead of together.
    try {
        // A failed run of one group still leaves the answer both rankings as they stand.
        mirrors = core::start_guarded_thread(
            "measuring the mirrors", activity_log(), [&reach](std::stop_token) {
                reach.probe_hosts(ReachService::Mirrors,
                                  reach.reach_targets(ReachService::Mirrors));
            });
    } catch (const std::system_error&) {
        reach.probe_hosts(ReachService::Mirrors, reach.reach_targets(ReachService::Mirrors));
    }
    core::guard_thread_entry("measuring the community hosts", activity_log(), [&] {
        reach.probe_hosts(ReachService::Api, reach.reach_targets(ReachService::Api));
    });
    // The join comes before `reach_status` so the answer includes the mirrors' finished run.
    if (mirrors.joinable()) mirrors.join();
    return reach.reach_status();
}

void start_server_rankings(App& app) {
    Reach& reach = app.reach();
    const Settings settings = app.user_settings.copy();
    // Saved rankings go in before any run is started, because `install_saved_probes` only takes
    // effect while a ranking is still empty and unchecked.
    reach.install_saved_probes(ReachService::Mirrors, settings.net_data);
    reach.install_saved_probes(ReachService::Api, settings.net_api);
    {
        auto config = app.launcher_config.lock();
        if (config->has_value()) app.host_lists().set_learned_api_hosts((*config)->api_hosts);
    }
    {
        auto config = app.launcher_config.lock();
        app.host_lists().mirror_bases(settings.extra_mirror,
                                      config->has_value() ? &(*config)->mirrors : nullptr);
    }
    reach.set_probe_hook([&app](ReachService service, const std::vector<Probe>& ranking) {
        emit_net_rank(app, service, ranking);
    });
    // A `min_age_s` of 0 skips the age check, so a run starts unless one is already under way.
    reach.reprobe_if_stale(ReachService::Mirrors, 0);
    reach.reprobe_if_stale(ReachService::Api, 0);
}

void register_reach_commands(CommandTable& table) {
    table.set_handler("net_status",
                      [](App& app, const Args&) -> Answer { return app.reach().reach_status(); });
    table.set_handler("net_check", [](App& app, const Args&) -> Answer { return net_check(app); });
}

}  // namespace tevra::app
