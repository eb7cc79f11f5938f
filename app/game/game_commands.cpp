/*
 * Handles the page's game folder and game mode commands: each changes the saved settings under the
 * settings lock, saves them while still holding it, and answers with the launcher status report so
 * the page can redraw.
 */
#include "app/game/game_commands.h"

#include "app/commands/dispatcher.h"
#include "app/game/game.h"
#include "app/runtime/app.h"
#include "app/runtime/data_folder.h"
#include "app/runtime/settings.h"
#include "app/servers/status.h"
#include "core/game/game.h"
#include "core/game/game_mode.h"

namespace tevra::app {
namespace {

constexpr std::string_view kUpdateRunningText = "files are being updated, wait a few seconds";

Answer status_answer(App& app) { return build_launcher_status(app); }

}  // namespace

Answer pick_game_dir(App& app) {
    // Without a shell there is no folder dialog, so the unchanged status report comes back.
    if (!app.has_shell()) return status_answer(app);
    std::optional<std::filesystem::path> picked = app.shell().pick_folder("");
    // Cancelled, or something that is not a folder on this machine: nothing changes.
    if (!picked || !picked->is_absolute()) return status_answer(app);
    std::string marker = game_info(app).marker;
    // The marker comes from the cached configuration's game record, or the built-in one, so a
    // folder is accepted only when it holds that file.
    if (!core::folder_has(*picked, marker)) {
        return Error::other(marker + " not found in this folder");
    }
    {
        auto settings = app.user_settings.lock();
        settings->game_dir = *picked;
        save_settings(*settings);
    }
    return status_answer(app);
}

Answer open_game_dir(App& app) {
    std::optional<std::filesystem::path> dir = find_game_dir(app);
    // The search may itself adopt a Steam library folder as the saved game_dir before this point.
    if (!dir) return Error::other("game folder not found");
    if (!app.has_shell()) return Error::other("no file manager to open the folder with");
    Status opened = app.shell().open_folder(*dir);
    if (!opened) return opened.error();
    // Success answers JSON null; only failures carry text.
    return nlohmann::json(nullptr);
}

Answer set_game_mode(App& app, const std::string& mode) {
    // The running-game guard is checked before the update check, so when both hold the player sees
    // the game message.
    if (Status guard = refuse_while_game_running(app); !guard) return guard.error();
    if (app.update_running()) return Error::other(std::string(kUpdateRunningText));
    // Only the exact text vanilla selects vanilla; any other value, an empty one included, stores
    // an empty game_mode, which selects the mod.
    bool vanilla = mode == core::kVanillaMode;
    {
        auto settings = app.user_settings.lock();
        settings->game_mode = vanilla ? std::string(core::kVanillaMode) : std::string();
        save_settings(*settings);
    }
    append_log_line(std::string("game: ") + (vanilla ? "vanilla" : "tevra"));
    return status_answer(app);
}

void register_game_commands(CommandTable& table) {
    table.set_handler("pick_game_dir", [](App& app, const Args&) { return pick_game_dir(app); });
    table.set_handler("open_game_dir", [](App& app, const Args&) { return open_game_dir(app); });
    table.set_handler("set_game_mode", [](App& app, const Args& args) {
        return set_game_mode(app, args.text("mode"));
    });
}

}  // namespace tevra::app
