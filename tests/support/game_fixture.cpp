/*
 * Builds a home folder laid out like a Steam install with the game folder and its prefix's
 * settings folder. It points the app's Steam host at that home, so game commands find the game
 * there.
 */
#include "tests/support/game_fixture.h"

#include "app/game/game_host.h"

namespace tevra::test {

namespace fs = std::filesystem;

GameFixture::GameFixture() {
    const fs::path steam = home() / ".local/share/Steam";
    game_dir_ = steam / "steamapps/common/Dawn of War II - Retribution";
    settings_dir_ = steam / "steamapps/compatdata/56400/pfx/drive_c/users/steamuser/Documents" /
                    "My Games/Dawn of War II - Retribution/Settings";
    fs::create_directories(game_dir_);
    fs::create_directories(settings_dir_);
    // A two-byte stub is enough for the file to exist where the game's executable is looked for.
    write_file(game_dir_ / "DOW2.exe", "MZ");
    app().game_host.steam = std::make_shared<platform::HomeSteamHost>(home());
}

}  // namespace tevra::test
