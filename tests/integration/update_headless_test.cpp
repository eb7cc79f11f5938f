// The update job end to end through the real back end, tevra-headless: a loopback mirror serving
// published trees (the mod's two channels, add-ons, the vanilla loader and a signed
// launcher.json), a fixture game folder, and the page's commands and events over the bridge.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "app/runtime/settings.h"
#include "core/update/state.h"
#include "tests/support/addon_fixture.h"
#include "tests/support/headless_runner.h"

namespace tevra {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::read_file;
using Events = test::HeadlessRunner::Events;

class HeadlessUpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        program_ = test::HeadlessRunner::program();
        if (!program_) GTEST_SKIP() << "tevra-headless is not built";
        // The game folder sits inside the temporary home. Its data/ui.txt holds "game ui", the
        // text the hud add-on overwrites and that must come back once hud is switched off.
        game_ = home() / "games/DoW2";
        test::place(game_, "DOW2.exe", "MZ");
        test::place(game_, "data/ui.txt", "game ui");

        // p1 and p2 differ only in Core.dll's text and in mod.txt's filler byte, so a channel
        // switch shows on disk as "core 1" becoming "core 2".
        world_.publish("p1", {{"Tevra.module", "mod"},
                              {"Tevra.launchconfig", "Name=Tevra\r\nInjectedFiles=Core.dll\r\n"},
                              {"Tevra_DLLs/Core.dll", "core 1"},
                              {"data/mod.txt", std::string(200000, 'm')}});
        world_.publish("p2", {{"Tevra.module", "mod"},
                              {"Tevra.launchconfig", "Name=Tevra\r\nInjectedFiles=Core.dll\r\n"},
                              {"Tevra_DLLs/Core.dll", "core 2"},
                              {"data/mod.txt", std::string(200000, 'n')}});
        // hud1 also ships data/ui.txt, a path the game folder already has, so installing hud
        // overlays a game file.
        world_.publish("hud1", {{"Tevra_DLLs/Hud.dll", "hud"}, {"data/ui.txt", "hud ui"}});
        world_.publish("rat1", {{"Tevra_DLLs/Ratings.dll", "ratings"}});
        // The vanilla loader tree is a single winmm.dll. The test expects it in the game folder
        // only while the game mode is "vanilla".
        world_.publish("vl1", {{"winmm.dll", "vanilla loader"}});

        // "main" is the default channel and maps to p1; "beta" maps to p2. Both add-ons are on by
        // default, and only ratings lists "vanilla" among its games, so it is the one expected
        // under "halden" in vanilla mode. hud's size option is written as key Size in section Hud
        // of Tevra_DLLs/hud.ini.
        const json config = {{"channels",
                              {{{"id", "main"}, {"version", "p1"}, {"default", true}},
                               {{"id", "beta"}, {"version", "p2"}}}},
                             {"mirrors", {mirror_->base()}},
                             {"vanilla", {{"loader", "vl1"}}},
                             {"components",
                              {{{"id", "hud"},
                                {"version", "hud1"},
                                {"inject", "Hud.dll"},
                                {"default", true},
                                {"options",
                                 {{{"id", "size"},
                                   {"ini", "Tevra_DLLs/hud.ini"},
                                   {"section", "Hud"},
                                   {"key", "Size"},
                                   {"choices", {{{"value", "small"}}, {{"value", "large"}}}},
                                   {"default_value", "small"}}}}},
                               {{"id", "ratings"},
                                {"version", "rat1"},
                                {"inject", "Ratings.dll"},
                                {"default", true},
                                {"games", {"vanilla", "tevra"}}}}}};
        world_.publish_config(config);
        app::Settings settings;
        settings.game_dir = game_;
        // The stored value "large" differs from the option's default "small", so the first install
        // shows whether stored values win: it must write Size=large.
        settings.comp_values["hud.size"] = "large";
        world_.prepare_home(home(), config, settings);
        // Built last, because the runner is given the home that prepare_home has just filled and
        // the mirror's endpoints.
        back_ = std::make_unique<test::HeadlessRunner>(*program_, home(), world_.endpoints());
    }

    void TearDown() override {
        // The back end goes first; then any mirror request still held by a Stall fault is let go.
        back_.reset();
        mirror_->release_stalls();
    }

    fs::path home() const { return home_.path(); }
    fs::path data_dir() const { return home() / "data/TevraLauncher"; }

    // Answers the command's value; error_of below answers the refusal message instead, for steps
    // that expect a refusal.
    json value_of(const std::string& cmd, const json& args = json::object()) {
        return back_->value_of(cmd, args);
    }
    std::string error_of(const std::string& cmd, const json& args = json::object()) {
        return back_->error_of(cmd, args);
    }

    // Keeps the payloads of one event name, in the order they were recorded.
    static std::vector<json> named(const Events& events, const std::string& name) {
        std::vector<json> out;
        for (const auto& [event, payload] : events) {
            if (event == name) out.push_back(payload);
        }
        return out;
    }

    // Waits for the next `update_done` and answers it.
    json wait_done() { return back_->wait_update_done(++jobs_); }
    // start_update answers null when it accepts the job. Both checks are EXPECTs, so a failed job
    // is reported but the test goes on with the returned payload.
    json update(const json& args) {
        EXPECT_EQ(value_of("start_update", args), json(nullptr));
        json done = wait_done();
        EXPECT_EQ(done["ok"], true) << done;
        return done;
    }

    test::TempDir home_;
    test::PublishedMirror world_;
    // world_ is declared before this member, so it is already constructed when its mirror's
    // address is taken.
    test::FakeMirror* const mirror_ = &world_.mirror();
    std::optional<fs::path> program_;
    std::unique_ptr<test::HeadlessRunner> back_;
    fs::path game_;
    // Number of jobs started so far. wait_done passes the ordinal of the next update_done, so an
    // earlier one still in the log is not taken for it.
    std::size_t jobs_ = 0;
};

TEST_F(HeadlessUpdateTest, InstallAddonsVanillaModeSwitchCancelAndClean) {
    // A fresh folder: the mod, the wanted add-ons, their records, loader lines and options.
    json done = update({{"repair", false}});
    // The mod's four files and every file of the wanted add-ons.
    const std::size_t addon_files =
        core::read_state(core::component_target(game_, "hud")).files.size() +
        core::read_state(core::component_target(game_, "ratings")).files.size();
    EXPECT_EQ(done["summary"]["updated"], 4 + addon_files);
    // No part of the first install comes from a LAN peer.
    EXPECT_EQ(done["summary"]["from_lan"], 0);
    // The page gets the members in the order of the event forms.
    for (const auto& [name, text] : back_->events().event_texts()) {
        // The raw event text is checked rather than parsed JSON, because parsing loses member
        // order: "phase" must lead and "from_cache" must come before "mirror".
        if (name == "progress") {
            EXPECT_TRUE(text.starts_with(R"({"phase":)")) << text;
            EXPECT_LT(text.find(R"("from_cache":)"), text.find(R"("mirror":)")) << text;
        }
        if (name == "update_done") {
            EXPECT_TRUE(text.starts_with(R"({"ok":true,"summary":{"updated":)")) << text;
        }
    }
    Events seen = back_->events().events();
    auto progress = named(seen, "progress");
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back()["phase"], "done");
    // The first "net" event's payload is the string "start".
    EXPECT_EQ(named(seen, "net").front(), "start");
    EXPECT_EQ(core::read_state(core::patch_target(game_)).version, "p1");
    EXPECT_EQ(core::read_state(core::component_target(game_, "hud")).version, "hud1");
    EXPECT_EQ(core::read_state(core::component_target(game_, "ratings")).version, "rat1");
    // The published line names Core.dll; the add-on pass appends each wanted add-on's inject name
    // in config order, joined by ", ".
    EXPECT_EQ(read_file(game_ / "Tevra.launchconfig"),
              "Name=Tevra\r\nInjectedFiles=Core.dll, Hud.dll, Ratings.dll\r\n");
    EXPECT_EQ(read_file(game_ / "Tevra_DLLs/hud.ini"), "[Hud]\r\nSize=large\r\n");
    // hud's own ui.txt is in place of the game's.
    EXPECT_EQ(read_file(game_ / "data/ui.txt"), "hud ui");
    json status = value_of("get_status");
    EXPECT_EQ(status["installed_version"], "p1");
    EXPECT_EQ(status["busy"], false);

    // Switched off: its files go, the game's file comes back, its DLL leaves the loader list.
    value_of("set_component", {{"id", "hud"}, {"on", false}});
    done = update({{"repair", false}, {"componentsOnly", true}});
    // Taking an add-on out shows in no counter: all six, "removed" included, stay 0.
    EXPECT_EQ(done["summary"], (json{{"updated", 0},
                                     {"removed", 0},
                                     {"downloaded", 0},
                                     {"reused", 0},
                                     {"from_cache", 0},
                                     {"from_lan", 0}}));
    EXPECT_FALSE(fs::exists(game_ / "Tevra_DLLs/Hud.dll"));
    // The game's own ui.txt is back after hud's files are gone.
    EXPECT_EQ(read_file(game_ / "data/ui.txt"), "game ui");
    EXPECT_EQ(read_file(game_ / "Tevra.launchconfig"),
              "Name=Tevra\r\nInjectedFiles=Core.dll, Ratings.dll\r\n");

    // Vanilla mode: the add-on's DLL under "halden" and the vanilla loader; back again.
    value_of("set_game_mode", {{"mode", "vanilla"}});
    update({{"repair", false}, {"componentsOnly", true}});
    // Only ratings is both on and meant for vanilla, so it alone is copied under "halden", next to
    // the vanilla loader.
    EXPECT_EQ(read_file(game_ / "halden/Ratings.dll"), "ratings");
    EXPECT_EQ(read_file(game_ / "winmm.dll"), "vanilla loader");
    json vanilla_status = value_of("get_status");
    EXPECT_EQ(vanilla_status["game_mode"], "vanilla");
    EXPECT_EQ(vanilla_status["mode_sync"], false);  // loader and add-on copies in place
    // An empty mode returns to mod mode.
    value_of("set_game_mode", {{"mode", ""}});
    update({{"repair", false}, {"componentsOnly", true}});
    // Back in mod mode, the vanilla loader leaves the folder.
    EXPECT_FALSE(fs::exists(game_ / "winmm.dll"));
    EXPECT_EQ(value_of("get_status")["mode_sync"], false);

    // A channel switch, cancelled while its download hangs; a second start is refused meanwhile.
    mirror_->add_fault("blobs/", test::Fault::Stall);
    EXPECT_EQ(value_of("switch_to", {{"id", "beta"}}), json(nullptr));
    // While that job runs, both a second start and junk cleaning are refused, each with its own
    // message.
    EXPECT_EQ(error_of("start_update", {{"repair", false}}), "already running");
    EXPECT_EQ(error_of("clean_junk"), "files are being updated, wait a few seconds");
    // Polls for up to 30 s (3000 × 10 ms) until a blob request has reached the mirror, so the
    // cancel lands while the download is stuck rather than before it begins.
    for (int i = 0; i < 3000 && mirror_->requests_for("blobs/").empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(value_of("cancel_update"), json(nullptr));
    EXPECT_EQ(wait_done(), (json{{"ok", false}, {"error", "Cancelled"}, {"cancelled", true}}));
    EXPECT_EQ(value_of("get_status")["last_error"], "Cancelled");
    // The saved settings already name "beta" as the channel and "main" as the previous one, even
    // though the job that was to install beta was cancelled.
    app::Settings saved = app::load_settings_from(data_dir());
    EXPECT_EQ(saved.prev_channel, std::optional<std::string>("main"));
    EXPECT_EQ(saved.channel, std::optional<std::string>("beta"));
    // The cancel left the installed p1 files untouched.
    EXPECT_EQ(read_file(game_ / "Tevra_DLLs/Core.dll"), "core 1");
    // Faults are cleared before stalls are released, so no new request stalls once the held ones
    // are let go.
    mirror_->clear_faults();
    mirror_->release_stalls();
    // A plain update now follows the saved channel "beta" and installs p2.
    update({{"repair", false}});
    EXPECT_EQ(read_file(game_ / "Tevra_DLLs/Core.dll"), "core 2");
    EXPECT_EQ(value_of("get_status")["installed_version"], "p2");

    // Junk cleaning over a messy folder.
    test::place(game_, "Tevra_DLLs/Stray.dll", "x");
    test::place(game_, "Tevra_DLLs/Ratings.dll.off", "x");
    // The injected list now holds an empty entry, a padded unknown name and a name without a space
    // after its comma.
    test::place(game_, "Tevra.launchconfig",
                "Name=Tevra\r\nInjectedFiles=Core.dll,, Gone.dll ,Ratings.dll\r\n");
    // Unknown files, the ".off" copy and the "halden" folder left over from vanilla mode are moved
    // out. Gone.dll is dropped from the loader list, and the empty entry is dropped without being
    // reported.
    json cleaned = value_of("clean_junk");
    const std::string junk = cleaned["backup"].get<std::string>();
    // The backup folder is created under the game's .tevra_cache.
    EXPECT_EQ(fs::path(junk).parent_path(), game_ / ".tevra_cache");
    EXPECT_EQ(cleaned,
              (json{{"backup", junk},
                    {"moved", {"halden", "Tevra_DLLs/Ratings.dll.off", "Tevra_DLLs/Stray.dll"}},
                    {"uninjected", {"Gone.dll"}}}));
    // Only known names remain, rewritten with the ", " separator.
    EXPECT_EQ(read_file(game_ / "Tevra.launchconfig"),
              "Name=Tevra\r\nInjectedFiles=Core.dll, Ratings.dll\r\n");
    // With "halden" moved away, no vanilla add-on records remain.
    EXPECT_TRUE(core::vanilla_component_ids(game_).empty());

    // A file name that is not UTF-8 reaches the page with the bad byte replaced, not as a failure.
    test::place(game_, "Tevra_DLLs/Bad\xff.dll", "x");
    json odd = value_of("clean_junk");
    EXPECT_EQ(odd["moved"], (json{"Tevra_DLLs/Bad\xEF\xBF\xBD.dll"}));
    EXPECT_FALSE(fs::exists(game_ / "Tevra_DLLs/Bad\xff.dll"));
}

}  // namespace
}  // namespace tevra
