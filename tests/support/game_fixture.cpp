#include "tests/support/game_fixture.h"

#include <future>

#include "app/runtime/settings.h"

namespace tevra::testing {

namespace fs = std::filesystem;

GameFixture::GameFixture()
    : home_env_("HOME", home_.path().string()),
      data_env_("XDG_DATA_HOME", (home_.path() / "data").string()),
      config_env_("XDG_CONFIG_HOME", (home_.path() / "config").string()),
      app_(app::Endpoints::built_in(), app::Timings{}),
      table_(app::make_command_table()) {
    const fs::path steam = home_.path() / ".local/share/Steam";
    game_dir_ = steam / "steamapps/common/Dawn of War II - Retribution";
    settings_dir_ = steam / "steamapps/compatdata/56400/pfx/drive_c/users/steamuser/Documents" /
                    "My Games/Dawn of War II - Retribution/Settings";
    fs::create_directories(game_dir_);
    fs::create_directories(settings_dir_);
    test::write_text(game_dir_ / "DOW2.exe", "MZ");
    app_.game_host.steam = std::make_shared<platform::HomeSteamHost>(home_.path());
    app_.attach_shell(&shell_);
}

app::Answer GameFixture::call(std::string_view name, const nlohmann::json& args) {
    std::promise<app::Answer> promise;
    auto future = promise.get_future();
    app::invoke_command(app_, table_, name, args,
                        [&promise](app::Answer a) { promise.set_value(std::move(a)); });
    return future.get();
}

fs::path GameFixture::data_dir() const { return home_.path() / "data/TevraLauncher"; }

app::Settings GameFixture::saved_settings() const { return app::load_settings_from(data_dir()); }

}  // namespace tevra::testing
