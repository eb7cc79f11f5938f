/*
 * Removes the mod from the game folder after the same refusals as the other file-changing
 * commands, then clears the saved channel, previous channel and game mode, and asks Steam to
 * verify the game's files.
 */
#include "app/game/uninstall.h"

#include "app/game/game.h"
#include "app/runtime/app.h"
#include "app/runtime/data_folder.h"
#include "app/runtime/settings.h"
#include "core/game/game.h"
#include "core/game/uninstall.h"

namespace tevra::app {

Answer uninstall_tevra(App& app) {
    if (Status refused = refuse_while_game_running(app); !refused) return refused.error();
    if (app.update_running()) {
        return Error::other("files are being updated, wait a few seconds");
    }
    const std::optional<std::filesystem::path> game = find_game_dir(app);
    if (!game) return Error::other("game folder not found");
    // The game's own program, whatever marker the configuration names.
    if (!core::folder_has(*game, "DOW2.exe")) return Error::other("this is not the game folder");

    const std::vector<core::Component> components =
        app.launcher_config.with([](const std::optional<core::LauncherConfig>& config) {
            return config ? config->components : std::vector<core::Component>{};
        });
    const core::UninstallResult result = core::uninstall_mod(*game, components);
    {
        // The settings are reset whatever the uninstall result reports.
        auto settings = app.user_settings.lock();
        settings->channel.reset();
        settings->prev_channel.reset();
        settings->game_mode.clear();
        save_settings(*settings);
    }
    if (app.has_shell()) {
        // A failure to open the link is only logged; the uninstall answer is the same either way.
        log_if_failed("opening the Steam file check",
                      app.shell().open_url(std::string(kSteamValidateLink)));
    }
    return core::uninstall_result_json(result);
}

void register_uninstall_commands(CommandTable& table) {
    table.set_handler("uninstall_tevra",
                      [](App& app, const Args&) { return uninstall_tevra(app); });
}

}  // namespace tevra::app
