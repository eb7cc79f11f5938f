#include "app/main/startup.h"

#include "app/servers/launcher_config_cache.h"
#include "base/json_nesting.h"
#include "core/game/game.h"
#include "core/update/state.h"
#include "platform/files.h"
#include "platform/processes.h"

namespace tevra::app {
std::vector<nlohmann::json> read_news_json(const std::filesystem::path& data_folder) {
    auto bytes = platform::read_file(data_folder / "news.json");
    if (!bytes) return {};
    // A byte-order mark is not white space: such a file is no list (the parser would skip it).
    if (bytes->starts_with("\xEF\xBB\xBF")) return {};
    // The parser allows only white space after the value; anything else is a parse error.
    // What the file holds came from the code host: read as outside JSON (depth checked first).
    auto value = base::parse_outside_json(*bytes);
    if (!value || !value->is_array()) return {};
    return value->get<std::vector<nlohmann::json>>();
}

StartupState load_startup_state(const std::filesystem::path& data_folder,
                                const Endpoints& endpoints) {
    StartupState state;
    // A process killed while it rewrote a file leaves the temporary copy behind; nothing else
    // ever removes it.
    platform::remove_own_temp_files(data_folder);
    state.settings = load_settings_from(data_folder);
    if (state.settings.game_dir)
        platform::remove_own_temp_files(core::records_dir(*state.settings.game_dir));
    state.launcher_config = load_cached_launcher_config(data_folder, endpoints.config_public_key);
    state.game_running = core::is_game_running(platform::ProcFsProcessTable{});
    state.release_news = read_news_json(data_folder);
    return state;
}

std::unique_ptr<App> make_app(Endpoints endpoints, Timings timings, StartupState state) {
    auto app = std::make_unique<App>(std::move(endpoints), timings);
    app->launcher_config.set(std::move(state.launcher_config));
    app->release_news.set(std::move(state.release_news));
    app->user_settings.set(std::move(state.settings));
    app->game_running_state = state.game_running;
    return app;
}

}  // namespace tevra::app
