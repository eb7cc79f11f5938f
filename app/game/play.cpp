#include "app/game/play.h"

#include <mutex>

#include "app/game/game.h"
#include "app/game/game_host.h"
#include "app/game/hotkeys.h"
#include "app/runtime/app.h"
#include "app/runtime/data_folder.h"
#include "app/runtime/settings.h"
#include "core/game/game_mode.h"
#include "core/game/hotkeys.h"
#include "core/game/launch.h"
#include "platform/clock.h"

namespace tevra::app {
namespace {

constexpr std::string_view kUpdateRunningText = "files are being updated, wait a few seconds";
constexpr std::string_view kAlreadyRunningText = "the game is already running";
constexpr std::string_view kNoGameFolderText = "game folder not found";
// Around the starter's reason; the game starts through Steam on this system.
constexpr std::string_view kStartFailedText = "the game did not start: ";
constexpr std::string_view kStartFailedAdvice =
    ". Check that Steam is installed and works, then press Play again";

void note_launch_now(App& app) { app.last_launch.set(platform::system_clock().steady_now()); }

}  // namespace

std::optional<std::chrono::steady_clock::time_point> last_launch_at(App& app) {
    return app.last_launch.copy();
}

Answer play(App& app) {
    if (app.update_running()) return Error::other(std::string(kUpdateRunningText));
    if (app.game_running_state.load()) return Error::other(std::string(kAlreadyRunningText));
    const std::optional<std::filesystem::path> game = find_game_dir(app);
    if (!game) return Error::other(std::string(kNoGameFolderText));

    const std::optional<core::LauncherConfig> config = app.launcher_config.copy();
    const Settings settings = app.user_settings.copy();
    const bool vanilla = core::is_vanilla_mode(config, settings.game_mode);
    static const std::vector<core::Component> kNoComponents;
    const std::vector<core::Component>& components = config ? config->components : kNoComponents;

    core::LaunchPreparation prepared = core::prepare_game_for_launch(
        *game, components, settings.components, vanilla, platform::system_clock().unix_seconds());
    append_log_line(prepared.log_line);
    note_launch_now(app);
    core::refresh_key_file(game_settings_dir(app, game), settings.hotkeys, vanilla);

    // The game runs through Steam here, so the launch record for this system counts; the
    // channel's program and the vanilla program name Windows programs and do not apply.
    const core::LaunchCmd& record = config ? config->launch.linux : core::default_launch().linux;
    const core::StartCommand start = core::expand_launch_command(record, *game);
    append_log_line(core::launch_command_log_line(start));
    const auto& starter = app.game_host.starter;
    // The room features look at this to stop waiting for a game that never came up.
    app.play_started_at.set(std::chrono::steady_clock::now());
    Status started = starter ? starter->start(start.argv, start.working_dir)
                             : Status(Error::other("no program starter"));
    if (!started) {
        return Error::other(std::string(kStartFailedText) + started.error().message +
                            std::string(kStartFailedAdvice));
    }
    return core::launch_guard_json(prepared.result);
}

void register_play_commands(CommandTable& table) {
    table.set_handler("play", [](App& app, const Args&) { return play(app); });
}

}  // namespace tevra::app
