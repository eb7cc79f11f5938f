// Hotkeys, the game launch and the uninstall through the real back end, tevra-headless, in a home
// folder of the test's own: a Steam library holding the game, the game's Proton prefix with its
// key files, a signed cached configuration, and a `steam` program on PATH that only writes down
// how it was started.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "app/runtime/settings.h"
#include "core/update/state.h"
#include "tests/support/headless_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_keys.h"

namespace tevra {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Fixture that builds a home of its own with a Steam library holding the game, the game's Proton
// settings folder, a fake `steam` on PATH and the launcher's data folder; each test writes its
// files first, then calls start(), and only then invoke(), which dereferences back_ and so needs
// start() to have run.
class HeadlessGameTest : public ::testing::Test {
protected:
    void SetUp() override {
        program_ = test::HeadlessProcess::binary(TEVRA_BINARY_DIR);
        // GTEST_SKIP inside SetUp skips the test body as well, so a build without tevra-headless
        // reports skipped tests instead of failures.
        if (!program_) GTEST_SKIP() << "tevra-headless is not built";
        const fs::path steam = home() / ".local/share/Steam";
        game_ = steam / "steamapps/common/Dawn of War II - Retribution";
        // The same number sits in the prefix path here and in the `-applaunch` arguments and the
        // validate link that the tests expect.
        settings_dir_ = steam / "steamapps/compatdata/56400/pfx/drive_c/users/steamuser/Documents" /
                        "My Games/Dawn of War II - Retribution/Settings";
        fs::create_directories(settings_dir_);
        put("DOW2.exe", "MZ");
        fs::create_directories(home() / "bin");
        // The fake steam writes its working folder, then one argument per line, into a temporary
        // file and only then renames it; steam_start() polls for the final name, so it never reads
        // a half-written file.
        test::write_file(
            home() / "bin/steam",
            "#!/bin/sh\n{ printf '%s\\n' \"$PWD\"; printf '%s\\n' \"$@\"; } > "
            "\"$HOME/steam-argv.tmp\"\nmv \"$HOME/steam-argv.tmp\" \"$HOME/steam-argv.txt\"\n");
        // owner_all includes the execute bit, without which the back end could not start the
        // script from PATH.
        fs::permissions(home() / "bin/steam", fs::perms::owner_all);
        fs::create_directories(data_dir());
    }

    const fs::path& home() { return tmp_.path(); }
    fs::path data_dir() { return home() / "data/TevraLauncher"; }
    void put(const std::string& rel, const std::string& text = "x") {
        fs::create_directories((game_ / rel).parent_path());
        test::write_file(game_ / rel, text);
    }
    bool has(const std::string& rel) { return fs::exists(game_ / rel); }
    // Writes the install state that marks `paths` as installed by `target`; an ASSERT inside this
    // helper ends only the helper, so the calling test goes on after a failed write.
    void record(const core::InstallTarget& target, const std::vector<std::string>& paths) {
        core::State state{"1", "main", {}};
        for (const std::string& p : paths) state.files.push_back({p, 1, 1, std::string(64, 'a')});
        ASSERT_TRUE(core::write_state(target, state).ok());
    }
    // Signed with the fixture's key, whose public half start() hands to the back end as
    // `config_public_key`.
    void configure(const json& launcher_json) {
        key_.write_signed_file(data_dir() / "launcher.json", launcher_json.dump());
    }
    void save(const app::Settings& settings) {
        ASSERT_TRUE(app::save_settings_to(data_dir(), settings).ok());
    }
    // Every outside endpoint points at closed loopback port 9; the fixture's bin folder goes first
    // on PATH so its fake steam is found before a real one, with /usr/bin:/bin used when PATH is
    // unset.
    test::HeadlessProcess& start() {
        json endpoints = test::closed_endpoints({"http://127.0.0.1:9/"}, 0.01);
        endpoints["config_public_key"] = key_.public_key_text();
        const char* path = std::getenv("PATH");
        // Assigning a new process destroys any earlier one held in back_.
        back_ = std::make_unique<test::HeadlessProcess>(
            *program_, home(), endpoints,
            std::map<std::string, std::string>{
                {"PATH", (home() / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")}});
        return *back_;
    }
    // Calls a command; while the watch sees a game process (another test starts real processes
    // named like the game, and the watch looks at the whole machine) the guards refuse before
    // anything is changed, so the call is made again once that process has gone.
    json invoke(const std::string& cmd, const json& args = json::object()) {
        // At most 601 tries 100 ms apart, about 60 s: a refusal at i == 600 is returned as it
        // stands, and any other answer returns at once.
        for (int i = 0;; ++i) {
            json answer = back_->invoke(cmd, args);
            // A success answer has no "error" key, so this yields "" and the answer is never taken
            // for a refusal.
            const std::string error = answer.value("error", std::string());
            const bool refused_for_game =
                answer["ok"] == false && (error == "the game is already running" ||
                                          error.starts_with("the game is running: "));
            if (!refused_for_game || i == 600) return answer;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    // What the fake steam was started with: its working folder, then its arguments.
    std::string steam_start() {
        const fs::path file = home() / "steam-argv.txt";
        // Waits at most 1000 × 10 ms = 10 s for the fake steam to finish its file.
        for (int i = 0; i < 1000 && !fs::exists(file); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return test::read_text(file);
    }
    std::vector<std::string> launch_log() {
        std::vector<std::string> lines;
        std::string text = test::read_text(data_dir() / "community.log");
        // Each log line loses everything up to its first space; a line without a space keeps
        // everything, since npos + 1 wraps to 0. A last line without a newline runs to the end of
        // the text and ends the loop.
        for (std::size_t at = 0; at < text.size();) {
            std::size_t end = text.find('\n', at);
            std::string line = text.substr(at, end - at);
            line = line.substr(line.find(' ') + 1);
            if (line.starts_with("launch: ")) lines.push_back(line);
            at = end == std::string::npos ? text.size() : end + 1;
        }
        return lines;
    }

    // Members are destroyed in reverse order, so back_ (the running back end) goes before tmp_
    // removes the home folder it works in.
    test::TempDir tmp_;
    test::TestKeyPair key_ = test::TestKeyPair::generate();
    std::optional<fs::path> program_;
    std::unique_ptr<test::HeadlessProcess> back_;
    fs::path game_;
    fs::path settings_dir_;
};

TEST_F(HeadlessGameTest, PlayInModMode) {
    // hud is on by default, old is off, and miss is on but has no DLL in the game folder, so it
    // must also appear in the answer's "off" list.
    configure({{"components",
                {{{"id", "hud"}, {"inject", "Hud.dll"}, {"default", true}},
                 {{"id", "old"}, {"inject", "Old.dll"}, {"default", false}},
                 {{"id", "miss"}, {"inject", "Miss.dll"}, {"default", true}}}}});
    app::Settings settings;
    settings.hotkeys = {{":camera_up", "Down"}};
    save(settings);
    test::write_file(settings_dir_ / "_keydefaults.lua", "-- Common --\ncamera_up = \"Up\",\n");
    put("Tevra_DLLs/Hud.dll");
    put("Tevra_DLLs/Hud.dll.bak");
    put("Tevra_DLLs/Old.dll");
    put("Tevra_DLLs/RoomJoin.txt");
    put("data/ui.txt", "the add-on's ui");
    put(".tevra_launcher/backup/old/data/ui.txt", "the game's ui");
    // The launch configuration names all three DLLs, with a space before Miss.dll; play must
    // rewrite it to keep only Hud.dll.
    put("Tevra.launchconfig", "InjectedFiles=Hud.dll,Old.dll, Miss.dll\r\n");
    // data/ui.txt belongs to the disabled component old, so the launch puts back the game's copy
    // from old's backup.
    record(core::component_target(game_, "old"), {"Tevra_DLLs/Old.dll", "data/ui.txt"});

    start();
    json answer = invoke("play");
    ASSERT_EQ(answer["ok"], true) << answer;
    EXPECT_EQ(answer["value"],
              (json{{"loader", false},
                    {"off", {"Tevra_DLLs/Hud.dll.bak", "Tevra_DLLs/Old.dll", "Miss.dll"}},
                    {"vanilla", false},
                    {"vanilla_loader_missing", false}}));
    // The first line is the working folder, which must be the game folder; the rest are steam's
    // arguments.
    EXPECT_EQ(steam_start(), game_.string() + "\n-applaunch\n56400\n");
    EXPECT_EQ(test::read_text(game_ / "Tevra.launchconfig"), "InjectedFiles=Hud.dll\r\n");
    EXPECT_EQ(test::read_text(game_ / "data/ui.txt"), "the game's ui");
    // RoomJoin.txt is not named by any component, yet play is expected to remove it while Hud.dll
    // stays.
    EXPECT_FALSE(has("Tevra_DLLs/RoomJoin.txt"));
    EXPECT_TRUE(has("Tevra_DLLs/Hud.dll"));
    // The player's keys written on top of the game's defaults before the start.
    EXPECT_NE(test::read_text(settings_dir_ / "keydefaults.lua").find("camera_up = \"Down\","),
              std::string::npos);
    EXPECT_EQ(launch_log(),
              (std::vector<std::string>{"launch: tevra", "launch: steam -applaunch 56400"}));
}

TEST_F(HeadlessGameTest, PlayInVanillaMode) {
    // The vanilla loader named here is never put in the game folder, so the answer reports it
    // missing and the log says that no add-ons run.
    configure({{"vanilla", {{"loader", "vloader-1"}}},
               {"components", json::array({{{"id", "hud"},
                                            {"inject", "Hud.dll"},
                                            {"games", json::array({"vanilla"})}}})}});
    app::Settings settings;
    settings.game_mode = "vanilla";
    save(settings);
    put("halden/Stray.dll");
    put("halden/Hud.dll.off");
    put("Tevra_DLLs/Other.dll");

    start();
    json answer = invoke("play");
    ASSERT_EQ(answer["ok"], true) << answer;
    EXPECT_EQ(answer["value"], (json{{"loader", false},
                                     {"off", {"halden/Hud.dll.off", "halden/Stray.dll"}},
                                     {"vanilla", true},
                                     {"vanilla_loader_missing", true}}));
    EXPECT_EQ(steam_start(), game_.string() + "\n-applaunch\n56400\n");
    // In vanilla mode the files under Tevra_DLLs are expected to stay untouched; only the halden
    // folder's files are reported off.
    EXPECT_TRUE(has("Tevra_DLLs/Other.dll"));
    EXPECT_EQ(launch_log(), (std::vector<std::string>{
                                "launch: vanilla (the vanilla loader is not in place - no add-ons)",
                                "launch: steam -applaunch 56400"}));
}

TEST_F(HeadlessGameTest, PlayGuardsAndStartFailure) {
    // Without DOW2.exe the game folder does not count, so play is refused before steam is looked
    // for.
    fs::remove(game_ / "DOW2.exe");
    start();
    EXPECT_EQ(invoke("play"), (json{{"ok", false}, {"error", "game folder not found"}}));
    put("DOW2.exe", "MZ");
    fs::remove(home() / "bin/steam");
    fs::permissions(home() / "bin", fs::perms::owner_all);
    // The fixture's bin folder is still first on PATH but now empty, so the outcome depends on the
    // rest of this machine's PATH, hence the skip branch.
    json failed = invoke("play");
    // Without a steam program anywhere on PATH the start fails saying so and what to do.
    if (failed["ok"] == false) {
        EXPECT_EQ(failed["error"],
                  "the game did not start: steam was not found on this computer. Check that Steam "
                  "is installed and works, then press Play again");
    } else {
        GTEST_SKIP() << "this machine has a steam program on PATH";
    }
}

TEST_F(HeadlessGameTest, HotkeysRoundTrip) {
    test::write_file(
        settings_dir_ / "_keydefaults.lua",
        "-- Common --\r\ncamera_up = \"Up\",\r\n-- System Commands --\r\nshot = \"F12\",\r\n");
    test::write_file(settings_dir_ / "configuration.lua", "GameOptions =\r\n{\r\n}\r\n");
    start();
    // grid true adds a gridkeys entry with value 1 to configuration.lua; the expected files keep
    // the CRLF line ends of the game's files.
    json saved = invoke("hotkeys_save",
                        {{"changes", {{":camera_up", "Shift+U"}, {":shot", "P"}}}, {"grid", true}});
    ASSERT_EQ(saved["ok"], true) << saved;
    EXPECT_EQ(saved["value"]["bindings"][0]["value"], "Shift+U");
    // The change to :shot is expected not to take effect: both the answer and the written file
    // keep F12.
    EXPECT_EQ(saved["value"]["bindings"][1]["value"], "F12");
    EXPECT_EQ(saved["value"]["grid"], true);
    EXPECT_EQ(
        test::read_text(settings_dir_ / "keydefaults.lua"),
        "-- Written by Tevra Launcher from _keydefaults.lua + your changes in the launcher. "
        "Edit them there:\r\n-- the launcher rebuilds this file after game patches.\r\n"
        "-- Common --\r\ncamera_up = \"Shift+U\",\r\n-- System Commands --\r\nshot = \"F12\",\r\n");
    EXPECT_EQ(
        test::read_text(settings_dir_ / "configuration.lua"),
        "GameOptions =\r\n{\r\n\t \r\n\t{\r\n\t\tsetting = \"gridkeys\",\r\n\t\tvalue = 1,\r\n"
        "\t},\r\n}\r\n");
    // A refused save must leave the earlier save in place, which hotkeys_get then checks.
    json refused = invoke("hotkeys_save", {{"changes", {{":camera_up", "Hyper"}}}, {"grid", true}});
    EXPECT_EQ(refused, (json{{"ok", false},
                             {"error", ":camera_up: \"Hyper\" is not a key the game knows"}}));
    EXPECT_EQ(invoke("hotkeys_get")["value"]["bindings"][0]["value"], "Shift+U");
    // Reset deletes keydefaults.lua and clears the hotkeys kept in the launcher's settings.
    json reset = invoke("hotkeys_reset");
    ASSERT_EQ(reset["ok"], true) << reset;
    EXPECT_EQ(reset["value"]["custom"], false);
    EXPECT_FALSE(fs::exists(settings_dir_ / "keydefaults.lua"));
    EXPECT_TRUE(app::load_settings_from(data_dir()).hotkeys.empty());
}

TEST_F(HeadlessGameTest, UninstallAnInstalledGame) {
    configure({{"components", json::array({{{"id", "hud"}, {"inject", "Hud.dll"}}})}});
    app::Settings settings;
    settings.channel = "main";
    settings.prev_channel = "beta";
    settings.game_mode = "vanilla";
    save(settings);
    put("Tevra_DLLs/Hud.dll");
    put("data/ui.txt", "the add-on's ui");
    put(".tevra_launcher/backup/hud/data/ui.txt", "the game's ui");
    put("data/gone.txt", "a dropped add-on's file");
    put(".tevra_launcher/backup/gone/data/gone.txt", "the game's file");
    put("Tevra/Tevra.module");
    put("Tevra.exe");
    put("Tevra.launchconfig");
    put("Tevra_readme.txt");
    put(".tevra_cache/" + std::string(64, 'c'));
    record(core::component_target(game_, "hud"), {"Tevra_DLLs/Hud.dll", "data/ui.txt"});
    record(core::component_target(game_, "gone"), {"data/gone.txt"});
    record(core::patch_target(game_), {"Tevra/Tevra.module", "Tevra.exe"});

    test::HeadlessProcess& back = start();
    json answer = invoke("uninstall_tevra");
    ASSERT_EQ(answer["ok"], true) << answer;
    // 5 is the count of recorded files: 2 for hud, 1 for gone and 2 for the patch.
    EXPECT_EQ(
        answer["value"],
        (json{{"files", 5},
              {"removed", {"Tevra", "Tevra_DLLs", ".tevra_launcher", "Tevra.launchconfig"}}}));
    // Both add-on files are expected back at the game's copies from their components' backups, the
    // dropped component gone included.
    EXPECT_EQ(test::read_text(game_ / "data/ui.txt"), "the game's ui");
    EXPECT_EQ(test::read_text(game_ / "data/gone.txt"), "the game's file");
    EXPECT_TRUE(has("Tevra_readme.txt"));
    EXPECT_TRUE(has(".tevra_cache/" + std::string(64, 'c')));
    EXPECT_TRUE(has("DOW2.exe"));
    app::Settings after = app::load_settings_from(data_dir());
    EXPECT_EQ(after.channel, std::nullopt);
    EXPECT_EQ(after.prev_channel, std::nullopt);
    EXPECT_EQ(after.game_mode, "");
    // After the uninstall, the back end is expected to have asked the system to open Steam's
    // validate link for the game.
    EXPECT_EQ(back.opened(), json::array({"steam://validate/56400"}));
}

}  // namespace
}  // namespace tevra
