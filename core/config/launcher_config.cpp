/*
 * Implements the small helpers of the configuration records: which option list counts, the
 * settings key of an option, the built-in game and start commands, and a whole-value copy.
 */
#include "core/config/launcher_config.h"

namespace tevra::core {

const std::vector<ComponentOption>& counted_options(const Component& component) {
    // Returns a reference into `component`; non-empty settings win even when options are also
    // given.
    return component.settings.empty() ? component.options : component.settings;
}

std::string option_key(std::string_view component_id, std::string_view option_id) {
    std::string key(component_id);
    key += '.';
    key += option_id;
    return key;
}

GameInfo default_game_info() {
    GameInfo game;
    game.steam_appid = 56400;
    game.name = "Warhammer 40,000: Dawn of War II - Retribution";
    game.folder = "Dawn of War II - Retribution";
    game.marker = "DOW2.exe";
    game.store_url = "steam://store/56400";
    game.web_store_url = "https://store.steampowered.com/app/56400/";
    return game;
}

// The linux and macOS args repeat steam_appid's value, and every hint stays empty.
Launch default_launch() {
    Launch launch;
    launch.windows.program = "{game}/Tevra.exe";
    launch.linux.program = "steam";
    launch.linux.args = {"-applaunch", "56400"};
    launch.macos.program = "open";
    launch.macos.args = {"steam://rungameid/56400"};
    return launch;
}

LauncherConfig clone_launcher_config(const LauncherConfig& config) { return config; }

}  // namespace tevra::core
