/*
 * Tests of the play command with a RecordingStarter in place of the program starter, so nothing is
 * launched and the argv and working folder can be compared. Each test builds a game folder by hand
 * with put, writes install state for components with record, and runs play once. It then checks
 * the JSON answer, which files are left, the InjectedFiles line of the launch config and the
 * community log lines. In mod mode, play takes out switched-off, unknown and leftover add-on files
 * and starts through steam -applaunch. In vanilla mode it clears only the halden folder and uses
 * the configured Linux launch line. The guard cases check that a refusal starts nothing and writes
 * no log.
 */
#include "app/game/play.h"
#include "app/game/game_host.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "app/runtime/settings.h"
#include "core/game/launch.h"
#include "core/update/state.h"
#include "tests/support/busy_job.h"
#include "tests/support/config_builders.h"
#include "tests/support/game_fixture.h"

namespace tevra::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Records what it was asked to start instead of starting it.
class RecordingStarter final : public platform::ProgramStarter {
public:
    // Every request is recorded under the lock, including one it then fails, so a failed start
    // still shows in started(); setting fail_with turns the call into an error carrying that text.
    Status start(const std::vector<std::string>& argv, const fs::path& working_dir) const override {
        std::lock_guard lock(mutex_);
        started_.push_back({argv, working_dir});
        if (fail_with) return Error::other(*fail_with);
        return {};
    }
    // Returns a copy taken under the lock, so the caller can read it while a start is being
    // recorded.
    std::vector<core::StartCommand> started() const {
        std::lock_guard lock(mutex_);
        return started_;
    }
    std::optional<std::string> fail_with;

private:
    mutable std::mutex mutex_;
    mutable std::vector<core::StartCommand> started_;
};

// Writes install state for the target at version "1" on channel "main", listing each path with
// sizes of 1 and a 64-character hash of 'a'. If the write fails, the ASSERT returns only from this
// helper.
void record(const core::InstallTarget& target, const std::vector<std::string>& paths) {
    core::State state{"1", "main", {}};
    for (const std::string& p : paths) state.files.push_back({p, 1, 1, std::string(64, 'a')});
    ASSERT_TRUE(core::write_state(target, state).ok());
}

// Splits the log into lines and drops everything up to the first space, so "T launch: tevra" gives
// "launch: tevra". A final line with no newline is still taken, and a trailing newline adds no
// empty line.
std::vector<std::string> log_lines(const fs::path& data_dir) {
    std::vector<std::string> lines;
    std::string text = test::read_text(data_dir / "community.log");
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        std::string line = text.substr(at, end - at);
        lines.push_back(line.substr(line.find(' ') + 1));  // without the time
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

class PlayTest : public ::testing::Test {
protected:
    // The recording starter is put on the game host before any call, so each play in these tests
    // goes to it.
    PlayTest() : starter_(std::make_shared<RecordingStarter>()) {
        world_.app().game_host.starter = starter_;
    }
    const fs::path& game() { return world_.game_dir(); }
    // Creates the parent folders first, so nested paths such as "halden/G.dll" can be written
    // directly.
    void put(const std::string& rel, const std::string& text = "x") {
        fs::create_directories((game() / rel).parent_path());
        test::write_file(game() / rel, text);
    }
    bool has(const std::string& rel) { return fs::exists(game() / rel); }

    test::GameFixture world_;
    std::shared_ptr<RecordingStarter> starter_;
};

// Covers each way an add-on file leaves in mod mode. Hud.dll.off is a stray copy of an add-on that
// is on, Old.dll belongs to an add-on the player switched off, Gone.dll belongs to an installed
// component no longer in the configuration, and Miss.dll is listed but has no file. The RoomJoin
// files go too, while halden and winmm.dll are left alone.
TEST_F(PlayTest, ModModeTakesAddonsOutAndStartsSteam) {
    core::LauncherConfig config;
    config.components = {test::addon("hud", {.inject = "Hud.dll"}),
                         test::addon("old", {.inject = "Old.dll"}),
                         test::addon("miss", {.inject = "Miss.dll"})};
    config.channels.push_back({});
    config.channels[0].id = "main";
    config.channels[0].version = "1";
    config.channels[0].exe = "Other.exe";  // a Windows program: not used here
    world_.app().launcher_config.set(config);
    // Only "old" is switched off; hud and miss, which have no entry, stay on.
    world_.app().user_settings.lock()->components = {{"old", false}};

    put("Tevra_DLLs/Hud.dll");
    put("Tevra_DLLs/Hud.dll.off");
    put("Tevra_DLLs/Old.dll");
    put("Tevra_DLLs/Gone.dll");
    put("Tevra_DLLs/RoomJoin.txt");
    put("Tevra_DLLs/RoomJoin_result.txt");
    put("Tevra.launchconfig", "Name=Tevra\nInjectedFiles=Hud.dll, Old.dll,Miss.dll,Gone.dll\n");
    put("data/ui.txt", "the add-on's ui");
    put(".tevra_launcher/backup/old/data/ui.txt", "the game's ui");
    put("halden/Stray.dll");  // keeps the patch set's leftovers where they are
    put("winmm.dll", "MZ...halden...");
    record(core::component_target(game(), "hud"), {"Tevra_DLLs/Hud.dll"});
    record(core::component_target(game(), "old"), {"Tevra_DLLs/Old.dll", "data/ui.txt"});
    record(core::component_target(game(), "gone"), {"Tevra_DLLs/Gone.dll"});
    record(core::patch_target(game()), {"Tevra.launchconfig"});

    Answer answer = world_.call("play");
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    // The "off" list names each file taken out, in order; a component missing from the
    // configuration is prefixed with its id, and Miss.dll appears by its bare name.
    EXPECT_EQ(*answer, (json{{"loader", true},
                             {"off",
                              {"Tevra_DLLs/Hud.dll.off", "Tevra_DLLs/Old.dll",
                               "gone: Tevra_DLLs/Gone.dll", "Miss.dll"}},
                             {"vanilla", false},
                             {"vanilla_loader_missing", false}}));
    ASSERT_EQ(starter_->started().size(), 1u);
    EXPECT_EQ(starter_->started()[0],
              (core::StartCommand{{"steam", "-applaunch", "56400"}, game()}));

    EXPECT_TRUE(has("Tevra_DLLs/Hud.dll"));
    EXPECT_FALSE(has("Tevra_DLLs/Hud.dll.off"));
    EXPECT_FALSE(has("Tevra_DLLs/Old.dll"));
    EXPECT_FALSE(has("Tevra_DLLs/RoomJoin.txt"));
    EXPECT_FALSE(has("Tevra_DLLs/RoomJoin_result.txt"));
    // The switched-off add-on gave the game its own file back.
    EXPECT_EQ(test::read_text(game() / "data/ui.txt"), "the game's ui");
    EXPECT_FALSE(has(".tevra_launcher/backup/old"));
    // InjectedFiles keeps only the add-on that is still on and whose file exists.
    EXPECT_EQ(test::read_text(game() / "Tevra.launchconfig"),
              "Name=Tevra\nInjectedFiles=Hud.dll\n");
    EXPECT_EQ(log_lines(world_.data_dir()),
              (std::vector<std::string>{"launch: tevra", "launch: steam -applaunch 56400"}));
    EXPECT_TRUE(last_launch_at(world_.app()).has_value());
}

TEST_F(PlayTest, VanillaModeClearsThePatchSetFolderOnly) {
    core::LauncherConfig config;
    config.components = {test::addon("hud", {.inject = "Hud.dll"})};
    config.vanilla.emplace();
    config.vanilla->loader = "vloader-1";
    // Each "{game}" in the program and its arguments becomes the game folder path, and the command
    // runs with the game folder as its working folder.
    config.launch.linux = {"{game}/run.sh", {"--dir={game}/bin", "-x"}, {}};
    world_.app().launcher_config.set(config);
    {
        auto s = world_.app().user_settings.lock();
        s->game_mode = "vanilla";
        s->hotkeys = {{":a", "B"}};
    }
    test::write_file(world_.settings_dir() / "_keydefaults.lua", "a = \"A\",\n");

    put("Tevra_DLLs/Old.dll");
    put("halden/Hud.dll.bak");
    put("halden/G.dll");
    put("halden/readme.txt");
    put("Tevra.launchconfig", "InjectedFiles=Old.dll\n");
    // State recorded under the vanilla target. In the answer, only the two DLL-named halden files
    // are listed as taken out, and readme.txt stays.
    record(core::vanilla_component_target(game(), "gone"), {"Tevra_DLLs/G.dll"});

    Answer answer = world_.call("play");
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    EXPECT_EQ((*answer)["off"], (json{"halden/Hud.dll.bak", "halden/G.dll"}));
    EXPECT_EQ((*answer)["vanilla"], true);
    // The vanilla loader is configured but its file is not in the game folder, so the answer
    // reports it missing, the loader flag is false, and the log says no add-ons are used.
    EXPECT_EQ((*answer)["vanilla_loader_missing"], true);
    EXPECT_EQ((*answer)["loader"], false);
    const std::string dir = game().string();
    ASSERT_EQ(starter_->started().size(), 1u);
    EXPECT_EQ(starter_->started()[0],
              (core::StartCommand{{dir + "/run.sh", "--dir=" + dir + "/bin", "-x"}, game()}));
    // Vanilla mode leaves the mod's own files and lists alone, and the player's key file too.
    EXPECT_TRUE(has("Tevra_DLLs/Old.dll"));
    EXPECT_TRUE(has("halden/readme.txt"));
    EXPECT_EQ(test::read_text(game() / "Tevra.launchconfig"), "InjectedFiles=Old.dll\n");
    EXPECT_FALSE(fs::exists(world_.settings_dir() / "keydefaults.lua"));
    EXPECT_EQ(log_lines(world_.data_dir()),
              (std::vector<std::string>{
                  "launch: vanilla (the vanilla loader is not in place - no add-ons)",
                  "launch: " + dir + "/run.sh --dir=" + dir + "/bin -x"}));
}

// In the default mode, play writes the player's keydefaults.lua from the saved hotkeys, so the
// stored "B" replaces the default "A".
TEST_F(PlayTest, KeyFileRefreshedInModMode) {
    world_.app().user_settings.lock()->hotkeys = {{":a", "B"}};
    test::write_file(world_.settings_dir() / "_keydefaults.lua", "a = \"A\",\n");
    ASSERT_TRUE(world_.call("play").ok());
    EXPECT_NE(test::read_text(world_.settings_dir() / "keydefaults.lua").find("a = \"B\","),
              std::string::npos);
}

// The cases share one fixture, and the folder case renames DOW2.exe. An update in progress is
// reported before a running game, which is reported before a missing folder; in every case nothing
// is started and nothing is written to the log.
TEST_F(PlayTest, GuardsChangeNothing) {
    put("Tevra_DLLs/RoomJoin.txt");
    struct Case {
        const char* name;
        bool update_running;
        bool game_running;
        bool game_folder;
        const char* error;
    } cases[] = {
        {"update", true, true, true, "files are being updated, wait a few seconds"},
        {"game", false, true, true, "the game is already running"},
        {"folder", false, false, false, "game folder not found"},
    };
    for (const Case& c : cases) {
        // The BusyJob lives only for its own loop pass, so the update job is free again for the
        // cases after it.
        std::optional<test::BusyJob<core::UpdateProgress>> updating;
        if (c.update_running) updating.emplace(world_.app().update_job);
        world_.app().game_running_state = c.game_running;
        if (!c.game_folder) fs::rename(game() / "DOW2.exe", game() / "DOW2.exe.moved");
        Answer a = world_.call("play");
        ASSERT_FALSE(a.ok()) << c.name;
        EXPECT_EQ(a.error().message, c.error);
    }
    EXPECT_TRUE(has("Tevra_DLLs/RoomJoin.txt"));
    EXPECT_TRUE(starter_->started().empty());
    EXPECT_FALSE(fs::exists(world_.data_dir() / "community.log"));
}

// The starter's error is wrapped with advice for the player, and the launch time is recorded even
// though the start failed.
TEST_F(PlayTest, FailedStartSaysWhyAndWhatToDo) {
    starter_->fail_with = "steam was not found on this computer";
    Answer a = world_.call("play");
    ASSERT_FALSE(a.ok());
    EXPECT_EQ(a.error().message,
              "the game did not start: steam was not found on this computer. Check that Steam is "
              "installed and works, then press Play again");
    EXPECT_TRUE(last_launch_at(world_.app()).has_value());
}

}  // namespace
}  // namespace tevra::app
