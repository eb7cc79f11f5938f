// The channel commands: `set_channel` saves the player's channel; `switch_to` saves it, remembers
// the channel left behind and starts the update job that brings the files to it. The event-loop
// thread.
#include "app/commands/dispatcher.h"
#include "app/game/game.h"
#include "app/runtime/app.h"
#include "app/update/update_job.h"
#include "core/update/state.h"

namespace tevra::app {
namespace {

using nlohmann::json;

Answer set_channel(App& app, const Args& args) {
    auto settings = app.user_settings.lock();
    settings->channel = args.text("id");
    save_settings(*settings);
    return json(nullptr);
}

Answer switch_to(App& app, const Args& args) {
    const std::string& id = args.text("id");
    if (app.update_running()) return Error::other("already running");
    core::LauncherConfig config = app.launcher_config.copy().value_or(core::LauncherConfig{});
    std::optional<std::filesystem::path> game = find_game_dir(app);
    core::State installed = game ? core::read_state(core::patch_target(*game)) : core::State{};
    std::string current = effective_channel(app, config.channels, installed.channel);
    {
        auto settings = app.user_settings.lock();
        if (!installed.version.empty() && current != id) settings->prev_channel = current;
        settings->channel = id;
        settings->game_mode.clear();
        save_settings(*settings);
    }
    if (auto started = start_update_job(app, false, false); !started) return started.error();
    return json(nullptr);
}

}  // namespace

void register_channel_commands(CommandTable& table) {
    table.set_handler("set_channel", set_channel);
    table.set_handler("switch_to", switch_to);
}

}  // namespace tevra::app
