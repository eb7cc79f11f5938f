/*
 * Holds the handlers that the dispatcher's table uses directly, plus lambdas for the status report
 * and refresh, and installs them by name. The setting handlers lock the user settings, change
 * them, save them and answer null. `switch_to` also starts an update job. Failures come back as
 * Error answers rather than exceptions.
 */
#include "app/commands/inline_commands.h"

#include "app/commands/dispatcher.h"
#include "app/game/game.h"
#include "app/runtime/app.h"
#include "app/servers/refresh.h"
#include "app/servers/status.h"
#include "app/update/update_job.h"
#include "core/update/state.h"

namespace tevra::app {
namespace {

using nlohmann::json;

Answer open_url(App& app, const Args& args) {
    const std::string& url = args.text("url");
    if (!openable_link(url)) return Error::other("unsupported link");
    if (auto opened = app.shell().open_url(url); !opened) return opened.error();
    return json(nullptr);
}

Answer set_channel(App& app, const Args& args) {
    auto settings = app.user_settings.lock();
    settings->channel = args.text("id");
    save_settings(*settings);
    return json(nullptr);
}

Answer set_component(App& app, const Args& args) {
    // The running-game check comes before the settings lock, so a refusal leaves the settings
    // untouched.
    if (auto free = refuse_while_game_running(app); !free) return free.error();
    auto settings = app.user_settings.lock();
    settings->components[args.text("id")] = args.boolean("on");
    save_settings(*settings);
    return json(nullptr);
}

Answer switch_to(App& app, const Args& args) {
    const std::string& id = args.text("id");
    // Checked before any setting changes, so a refused switch leaves the channel as it was.
    if (app.update_running()) return Error::other("already running");
    core::LauncherConfig config = app.launcher_config.copy().value_or(core::LauncherConfig{});
    std::optional<std::filesystem::path> game = find_game_dir(app);
    core::State installed = game ? core::read_state(core::patch_target(*game)) : core::State{};
    std::string current = effective_channel(app, config.channels, installed.channel);
    {
        auto settings = app.user_settings.lock();
        // The previous channel is recorded only when a version is installed and the channel really
        // changes; going from stable to beta records stable, while choosing the current channel
        // leaves it as it was.
        if (!installed.version.empty() && current != id) settings->prev_channel = current;
        settings->channel = id;
        settings->game_mode.clear();
        save_settings(*settings);
    }
    if (auto started = start_update_job(app, false, false); !started) return started.error();
    return json(nullptr);
}

}  // namespace

bool openable_link(std::string_view url) {
    // substr(0, n) on a shorter URL answers the whole URL, so "http:" fails the comparison without
    // throwing.
    for (std::string_view scheme : {"https://", "http://", "steam://"}) {
        if (url.substr(0, scheme.size()) == scheme) return true;
    }
    return false;
}

void register_inline_commands(CommandTable& table) {
    table.set_handler("get_status",
                      [](App& app, const Args&) -> Answer { return build_launcher_status(app); });
    table.set_handler("refresh", [](App& app, const Args&) -> Answer { return refresh(app); });
    table.set_handler("open_url", open_url);
    table.set_handler("set_channel", set_channel);
    table.set_handler("set_component", set_component);
    table.set_handler("switch_to", switch_to);
}

}  // namespace tevra::app
