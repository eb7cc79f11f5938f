/*
 * Unit tests run the game commands by name through a GameFixture whose fake shell holds queued
 * dialog answers in place of the folder picker. After each call they check the JSON answer and the
 * settings, both in memory and saved to disk. The picker cases share one fixture and run in order,
 * so each pick starts from the folder the earlier picks left. The mode tests read the community
 * log that set_game_mode writes, and the guard tests check that a refusal leaves both settings and
 * log untouched.
 */
#include "app/game/game_commands.h"

#include <gtest/gtest.h>

#include "app/runtime/settings.h"
#include "tests/support/busy_job.h"
#include "tests/support/game_fixture.h"

namespace tevra::app {
namespace {

namespace fs = std::filesystem;

// Reads the whole community log in the fixture's data folder; callers only look at its last line.
std::string log_text(const test::GameFixture& f) {
    return test::read_text(f.data_dir() / "community.log");
}

// Four picks run in turn: a cancel, a folder without the marker, a relative path, then the same
// folder once the marker exists; only the last one changes the stored game folder.
TEST(GameCommands, PickGameDirCancelledWrongAndRight) {
    test::GameFixture f;
    fs::path picked = f.home() / "My Games Copy";
    fs::create_directories(picked / "DOW2.exe.d");

    // Each queued answer is used by one pick_game_dir call; nullopt is what the dialog gives when
    // the player closes it.
    f.shell().dialog_answers.push_back(std::nullopt);  // cancelled
    Answer cancelled = f.call("pick_game_dir");
    ASSERT_TRUE(cancelled.ok()) << cancelled.error().message;
    EXPECT_TRUE(cancelled->is_object());
    // The report found the game through Steam; picks that fail leave that choice alone.
    EXPECT_EQ((*cancelled)["game_dir"], f.game_dir().string());
    EXPECT_EQ(f.app().user_settings.copy().game_dir, f.game_dir());

    f.shell().dialog_answers.push_back(picked);  // no marker file there
    Answer wrong = f.call("pick_game_dir");
    ASSERT_FALSE(wrong.ok());
    EXPECT_EQ(wrong.error().message, "DOW2.exe not found in this folder");
    EXPECT_EQ(f.app().user_settings.copy().game_dir, f.game_dir());

    // A relative path still answers ok, but the stored folder stays the one the fixture set up.
    f.shell().dialog_answers.push_back(fs::path("relative/folder"));  // not a local folder
    EXPECT_TRUE(f.call("pick_game_dir").ok());
    EXPECT_EQ(f.app().user_settings.copy().game_dir, f.game_dir());

    // Once DOW2.exe exists in the folder, the pick that was refused before is accepted, and both
    // the answer and the saved settings file name it.
    test::write_file(picked / "DOW2.exe", "MZ");
    f.shell().dialog_answers.push_back(picked);
    Answer right = f.call("pick_game_dir");
    ASSERT_TRUE(right.ok()) << right.error().message;
    EXPECT_EQ((*right)["game_dir"], picked.string());
    EXPECT_EQ(f.saved_settings().game_dir, picked);
}

// The marker name comes from the launcher configuration: with Game.bin configured, the fixture's
// folder is refused even though it holds DOW2.exe, and the error names Game.bin.
TEST(GameCommands, PickGameDirUsesTheConfiguredMarker) {
    test::GameFixture f;
    core::LauncherConfig config;
    config.game.marker = "Game.bin";
    f.app().launcher_config.set(config);
    f.shell().dialog_answers.push_back(f.game_dir());  // holds DOW2.exe only
    Answer wrong = f.call("pick_game_dir");
    ASSERT_FALSE(wrong.ok());
    EXPECT_EQ(wrong.error().message, "Game.bin not found in this folder");
}

// After the marker is removed, the folder no longer counts as found, and the shell's list of
// opened paths stays at its one earlier entry.
TEST(GameCommands, OpenGameDir) {
    test::GameFixture f;
    Answer opened = f.call("open_game_dir");
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    EXPECT_TRUE(opened->is_null());
    EXPECT_EQ(f.shell().record().opened, std::vector<std::string>{f.game_dir().string()});

    fs::remove(f.game_dir() / "DOW2.exe");
    Answer missing = f.call("open_game_dir");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message, "game folder not found");
    EXPECT_EQ(f.shell().record().opened.size(), 1u);
}

// The steps share one fixture and run in order, so each step changes the mode the step before it
// left. Only the exact lowercase "vanilla" is stored; "Vanilla" and "tevra" both store the empty
// string and log tevra.
TEST(GameCommands, SetGameModeWordsAndLog) {
    test::GameFixture f;
    struct Step {
        const char* mode;
        const char* stored;
        const char* logged;
    } steps[] = {{"vanilla", "vanilla", "game: vanilla"},
                 {"Vanilla", "", "game: tevra"},
                 {"vanilla", "vanilla", "game: vanilla"},
                 {"tevra", "", "game: tevra"}};
    for (const Step& s : steps) {
        Answer a = f.call("set_game_mode", {{"mode", s.mode}});
        ASSERT_TRUE(a.ok()) << a.error().message;
        EXPECT_TRUE(a->is_object());
        EXPECT_EQ(f.saved_settings().game_mode, s.stored) << s.mode;
        std::string log = log_text(f);
        // rfind starts at size-2, before the trailing newline, and finds the space after "game:".
        // Stepping back five characters lands on the "g" of "game:", so the compared tail is, for
        // example, "game: vanilla\n", without whatever the line has before it.
        EXPECT_EQ(log.substr(log.rfind(' ', log.size() - 2) - 5), std::string(s.logged) + "\n")
            << log;
    }
}

// With both a running game and a busy update, the running-game message comes first; the update
// message shows only after the game flag is cleared. Neither refusal stores a mode or creates the
// log.
TEST(GameCommands, SetGameModeGuards) {
    test::GameFixture f;
    Answer missing = f.call("set_game_mode", nlohmann::json::object());
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().message.find("missing required key mode"), std::string::npos);

    f.app().game_running_state = true;
    // BusyJob keeps the app's update job occupied while it lives, so the job stays busy for both
    // calls below; held() confirms it got the job.
    test::BusyJob<core::UpdateProgress> update_busy(f.app().update_job);
    ASSERT_TRUE(update_busy.held());
    Answer running = f.call("set_game_mode", {{"mode", "vanilla"}});
    ASSERT_FALSE(running.ok());
    EXPECT_EQ(running.error().message, "the game is running: close it to change add-ons or update");

    f.app().game_running_state = false;
    Answer updating = f.call("set_game_mode", {{"mode", "vanilla"}});
    ASSERT_FALSE(updating.ok());
    EXPECT_EQ(updating.error().message, "files are being updated, wait a few seconds");
    EXPECT_EQ(f.app().user_settings.copy().game_mode, "");
    EXPECT_FALSE(fs::exists(f.data_dir() / "community.log"));
}

}  // namespace
}  // namespace tevra::app
