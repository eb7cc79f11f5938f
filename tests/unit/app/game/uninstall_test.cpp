/*
 * Tests the "uninstall_tevra" command against a fixture game folder. Each case seeds the folder
 * with add-on files, backups under .tevra_launcher/backup/<component>/ and install records, calls
 * the command, and then checks four things: what went, what was put back, what stayed, and the
 * settings and shell link afterwards. The helpers put, has and record all work relative to the
 * fixture's game folder. A last test checks the root-file name rule on its own.
 */
#include "app/game/uninstall.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/runtime/settings.h"
#include "core/game/uninstall.h"
#include "core/update/state.h"
#include "tests/support/busy_job.h"
#include "tests/support/game_fixture.h"

namespace tevra::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class UninstallTest : public ::testing::Test {
protected:
    const fs::path& game() { return world_.game_dir(); }
    // Parent folders are made first so that nested relative paths such as "Tevra_DLLs/Hud.dll" can
    // be written; the default content is "x".
    void put(const std::string& rel, const std::string& text = "x") {
        fs::create_directories((game() / rel).parent_path());
        test::write_file(game() / rel, text);
    }
    bool has(const std::string& rel) { return fs::exists(game() / rel); }
    // Writes a state for the target with version "1" and channel "main", and one entry for each
    // path, all with the same fixed numbers and digest. ASSERT_TRUE here only returns from this
    // helper, so a failed write does not stop the calling test.
    void record(const core::InstallTarget& target, const std::vector<std::string>& paths) {
        core::State state{"1", "main", {}};
        for (const std::string& p : paths) state.files.push_back({p, 1, 1, std::string(64, 'a')});
        ASSERT_TRUE(core::write_state(target, state).ok());
    }

    test::GameFixture world_;
};

TEST_F(UninstallTest, RemovesTheModRestoresBackupsAndAsksSteamToVerify) {
    core::LauncherConfig config;
    config.components.emplace_back();
    config.components[0].id = "hud";
    world_.app().launcher_config.set(config);
    {
        auto s = world_.app().user_settings.lock();
        s->channel = "main";
        s->prev_channel = "beta";
        s->game_mode = "vanilla";
    }
    put("Tevra_DLLs/Hud.dll");
    put("data/ui.txt", "the add-on's ui");
    // The backup mirrors the relative path of the file it replaces, so uninstalling must copy it
    // back over data/ui.txt.
    put(".tevra_launcher/backup/hud/data/ui.txt", "the game's ui");
    // An add-on the configuration no longer lists: its backup is put back all the same.
    put("data/gone.txt", "the old add-on's file");
    put(".tevra_launcher/backup/gone/data/gone.txt", "the game's file");
    put("halden/Hud.dll");
    put("winmm.dll", "loader");
    put("Tevra/a.txt");
    put("Tevra.module");
    put("Tevra.exe");
    put("TEVRA_x.lua");
    put("Tevra.launchconfig");
    put("Tevra.launchconfig.bak");
    put("tevra_notes.txt");
    put("mytevra.module");
    // A cache entry named by 64 'b's; the checks below expect it to survive.
    put(".tevra_cache/" + std::string(64, 'b'));
    // One record for each kind of target: two component records, a vanilla component record, the
    // loader and the patch.
    record(core::component_target(game(), "hud"), {"Tevra_DLLs/Hud.dll", "data/ui.txt"});
    record(core::component_target(game(), "gone"), {"data/gone.txt"});
    record(core::vanilla_component_target(game(), "hud"), {"Tevra_DLLs/Hud.dll"});
    record(core::vloader_target(game()), {"winmm.dll"});
    record(core::patch_target(game()), {"Tevra/a.txt", "Tevra.module"});

    Answer answer = world_.call("uninstall_tevra");
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    // "files" is the total of recorded entries: 2 (hud) + 1 (gone) + 1 (vanilla hud) + 1 (loader)
    // + 2 (patch) = 7. "removed" names the top-level folders and root files that go whole.
    EXPECT_EQ(*answer, (json{{"files", 7},
                             {"removed",
                              {"Tevra", "Tevra_DLLs", "halden", ".tevra_launcher", "TEVRA_x.lua",
                               "Tevra.exe", "Tevra.launchconfig", "Tevra.launchconfig.bak"}}}));
    EXPECT_EQ(test::read_text(game() / "data/ui.txt"), "the game's ui");
    EXPECT_EQ(test::read_text(game() / "data/gone.txt"), "the game's file");
    // The loader goes here because a loader record lists it; in the next test, without that
    // record, it stays.
    EXPECT_FALSE(has("winmm.dll"));
    EXPECT_TRUE(has("tevra_notes.txt"));
    EXPECT_TRUE(has("mytevra.module"));
    // DOW2.exe was never put by this test, so it comes from the fixture and must survive.
    EXPECT_TRUE(has("DOW2.exe"));
    EXPECT_TRUE(has(".tevra_cache/" + std::string(64, 'b')));

    Settings saved = world_.saved_settings();
    EXPECT_EQ(saved.channel, std::nullopt);
    EXPECT_EQ(saved.prev_channel, std::nullopt);
    EXPECT_EQ(saved.game_mode, "");
    // Exactly one link is handed to the shell: the Steam validate request.
    EXPECT_EQ(world_.shell().record().opened, std::vector<std::string>{"steam://validate/56400"});
}

TEST_F(UninstallTest, WithoutConfigurationRecordsStillGo) {
    put("Tevra_DLLs/A.dll");
    put("data/a.txt", "the add-on's");
    put(".tevra_launcher/backup/a/data/a.txt", "the game's");
    put("winmm.dll", "someone else's loader");
    // A backup whose record is gone already.
    put(".tevra_launcher/backup/b/data/b.txt", "the game's b");
    record(core::component_target(game(), "a"), {"data/a.txt"});
    Answer answer = world_.call("uninstall_tevra");
    ASSERT_TRUE(answer.ok());
    // One recorded entry gives "files" 1, and only the two mod folders that exist are reported.
    EXPECT_EQ(*answer, (json{{"files", 1}, {"removed", {"Tevra_DLLs", ".tevra_launcher"}}}));
    EXPECT_EQ(test::read_text(game() / "data/a.txt"), "the game's");
    // A backup is restored even when no record names its component.
    EXPECT_EQ(test::read_text(game() / "data/b.txt"), "the game's b");
    EXPECT_TRUE(has("winmm.dll"));
}

// The guards are checked in this order: game running, update busy, a folder that lacks DOW2.exe,
// and no folder at all. Tevra.exe stays through all of them.
TEST_F(UninstallTest, GuardsRemoveNothing) {
    put("Tevra.exe");
    world_.app().game_running_state = true;
    EXPECT_EQ(world_.call("uninstall_tevra").error().message,
              "the game is running: close it to change add-ons or update");
    world_.app().game_running_state = false;
    {
        test::BusyJob<core::UpdateProgress> updating(world_.app().update_job);
        ASSERT_TRUE(updating.held());
        EXPECT_EQ(world_.call("uninstall_tevra").error().message,
                  "files are being updated, wait a few seconds");
    }

    // A folder found through another marker that holds no DOW2.exe.
    core::LauncherConfig config;
    config.game.marker = "Other.exe";
    world_.app().launcher_config.set(config);
    put("Other.exe");
    // With Other.exe as the marker the folder is still found, but without DOW2.exe it is refused
    // as not the game folder; once the marker goes too, no folder is found.
    fs::remove(game() / "DOW2.exe");
    EXPECT_EQ(world_.call("uninstall_tevra").error().message, "this is not the game folder");
    fs::remove(game() / "Other.exe");
    EXPECT_EQ(world_.call("uninstall_tevra").error().message, "game folder not found");
    EXPECT_TRUE(has("Tevra.exe"));
    EXPECT_TRUE(world_.shell().record().opened.empty());
}

// Case does not matter, the name must begin with the word itself, and the rest decides: ".exe",
// ".LUA", ".ico" and "launchconfig" names count, while ".txt", ".dll", a bare name and a prefix
// before the word do not.
TEST(UninstallRootFiles, ModFileNames) {
    struct Case {
        const char* name;
        bool mod;
    } cases[] = {
        {"Tevra.exe", true},          {"TEVRA_keys.LUA", true}, {"tevra.launchconfig.old", true},
        {"Tevra_x.cullsphere", true}, {"tevra.ico", true},      {"Tevra_readme.txt", false},
        {"my_tevra.exe", false},      {"tevra", false},         {"Tevra.dll", false},
    };
    for (const Case& c : cases) EXPECT_EQ(core::is_mod_root_file(c.name), c.mod) << c.name;
}

}  // namespace
}  // namespace tevra::app
