/*
 * Tests of the game-folder lookup, channel choice and mirror memory against a real App whose HOME
 * and XDG_DATA_HOME point into a temporary folder that holds a fake Steam layout. find_game_dir
 * keeps a stored folder that still holds the marker; otherwise it looks under Steam's common
 * folder, stores what it finds and saves the settings. In these tests, settings.json appearing on
 * disk is the sign that a save happened.
 */
#include "app/game/game.h"

#include <gtest/gtest.h>

#include "app/game/game_host.h"
#include "app/runtime/app.h"
#include "app/runtime/settings.h"
#include "tests/support/fake_shell.h"
#include "tests/support/temp_dir.h"

namespace tevra::app {
namespace {

namespace fs = std::filesystem;

// An App whose home, data folder and Steam live in a temporary folder.
class GameAppTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so both environment guards are in place before app_
    // is constructed, and the App sees the temporary home and data folders.
    GameAppTest()
        : home_env_("HOME", home_.path().string()),
          data_env_("XDG_DATA_HOME", (home_ / "data").string()),
          app_(Endpoints::built_in(), Timings{}) {
        app_.game_host.steam = std::make_shared<platform::HomeSteamHost>(home_.path());
        app_.attach_shell(&shell_);
        steam_root_ = home_ / ".local/share/Steam";
        fs::create_directories(steam_root_ / "steamapps/common");
        fs::create_directories(home_ / ".steam");
        // ~/.steam/steam is made a symlink to the Steam root, so the usual root and the link both
        // lead to the same library.
        fs::create_directory_symlink(steam_root_, home_ / ".steam/steam");
    }

    fs::path make_game(const fs::path& dir, const std::string& marker = "DOW2.exe") {
        fs::create_directories(dir);
        test::write_file(dir / marker, "MZ");
        return dir;
    }
    fs::path steam_game_dir() const {
        return steam_root_ / "steamapps/common/Dawn of War II - Retribution";
    }
    // Reads back the settings the App saved under the data folder's TevraLauncher directory.
    Settings saved_settings() { return load_settings_from(home_ / "data/TevraLauncher"); }

    test::TempDir home_;
    test::ScopedEnv home_env_;
    test::ScopedEnv data_env_;
    test::FakeShell shell_;
    App app_;
    fs::path steam_root_;
};

// A stored folder that no longer exists is kept as long as Steam has no game; it is replaced and
// saved only once the lookup finds a real install.
TEST_F(GameAppTest, StaleSavedFolderReplacedBySteamAndSaved) {
    fs::path stale = home_ / "moved-away";
    app_.user_settings.lock()->game_dir = stale;

    // Steam has no game: nothing found, the stale value stays and nothing is written.
    EXPECT_EQ(find_game_dir(app_), std::nullopt);
    EXPECT_EQ(app_.user_settings.copy().game_dir, stale);
    EXPECT_FALSE(fs::exists(home_ / "data/TevraLauncher/settings.json"));

    make_game(steam_game_dir());
    EXPECT_EQ(find_game_dir(app_), steam_game_dir());
    EXPECT_EQ(app_.user_settings.copy().game_dir, steam_game_dir());
    EXPECT_EQ(saved_settings().game_dir, steam_game_dir());
}

// A stored folder that still holds the marker wins over the Steam install, and nothing is saved.
TEST_F(GameAppTest, GoodSavedFolderIsNotRewritten) {
    fs::path picked = make_game(home_ / "picked");
    make_game(steam_game_dir());
    app_.user_settings.lock()->game_dir = picked;
    EXPECT_EQ(find_game_dir(app_), picked);
    EXPECT_FALSE(fs::exists(home_ / "data/TevraLauncher/settings.json"));
}

// The configured folder name and marker replace the defaults, so Other Game is chosen even though
// the default install also exists.
TEST_F(GameAppTest, ConfigurationNamesFolderAndMarker) {
    make_game(steam_game_dir());  // the default game record's folder and marker
    fs::path other = make_game(steam_root_ / "steamapps/common/Other Game", "Other.exe");
    core::LauncherConfig config;
    config.game.folder = "Other Game";
    config.game.marker = "Other.exe";
    app_.launcher_config.set(config);
    EXPECT_EQ(find_game_dir(app_), other);
}

// A requested channel that exists is taken as is; an empty request falls to the channel flagged
// default_, and the stored "gone", which matches no channel, is not used.
TEST_F(GameAppTest, EffectiveChannelAndLastMirror) {
    core::Channel beta;
    beta.id = "beta";
    core::Channel main;
    main.id = "main";
    main.default_ = true;
    app_.user_settings.lock()->channel = "gone";
    EXPECT_EQ(effective_channel(app_, {beta, main}, "beta"), "beta");
    EXPECT_EQ(effective_channel(app_, {beta, main}, ""), "main");

    // An empty mirror is not remembered, so the settings file is not created.
    remember_last_mirror(app_, "");
    EXPECT_FALSE(fs::exists(home_ / "data/TevraLauncher/settings.json"));
    remember_last_mirror(app_, "http://127.0.0.1:1/m/");
    EXPECT_EQ(saved_settings().last_mirror, "http://127.0.0.1:1/m/");
    // The same mirror again does not rewrite the file.
    fs::remove(home_ / "data/TevraLauncher/settings.json");
    remember_last_mirror(app_, "http://127.0.0.1:1/m/");
    EXPECT_FALSE(fs::exists(home_ / "data/TevraLauncher/settings.json"));
}

}  // namespace
}  // namespace tevra::app
