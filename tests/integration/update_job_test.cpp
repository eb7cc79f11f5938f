// The update job and the add-on commands through the dispatcher, against a loopback mirror
// serving published trees and a fixture game folder: fresh installs, add-ons switched on, off,
// dropped and in conflict, vanilla mode and back, channel switches, cancelling, the guards and
// junk cleaning.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include "app/servers/reach.h"
#include "app/update/update_job.h"
#include "core/signing/signature.h"
#include "core/update/state.h"
#include "tests/support/addon_fixture.h"
#include "tests/support/app_harness.h"
#include "tests/support/busy_job.h"
#include "tests/support/config_builders.h"
#include "tests/support/fake_mirror.h"
#include "tests/support/test_keys.h"
#include "tools/publisher/publisher.h"

namespace tevra::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::read_file;
using test::tree;
using Strings = std::vector<std::string>;

// Builds a size option with choices "small" and "large", default "small", written as key Size in
// section Hud of the given ini. hud and ratings both use it, so ratings' ini also gets a [Hud]
// section.
core::ComponentOption size_option(std::string ini) {
    core::ComponentOption o;
    o.id = "size";
    o.ini = std::move(ini);
    o.section = "Hud";
    o.key = "Size";
    o.choices = {{"small", {}}, {"large", {}}};
    o.default_value = "small";
    return o;
}

// Drives an in-process App through the harness against a FakeMirror under root/mirror, filled by
// the real publisher and signed with a key generated for each test. Member order matters: key and
// root are declared before mirror, and mirror before harness, whose constructor calls endpoints(),
// which reads both; app is taken from harness after it exists.
class UpdateJobTest : public ::testing::Test {
protected:
    // The endpoints list only the local mirror and accept only configs signed by this test's key.
    Endpoints endpoints() const {
        Endpoints e = Endpoints::built_in();
        e.mirrors = {mirror.base()};
        e.config_public_key = key.public_key_text();
        e.lan_port = 0;  // no LAN: tests never broadcast
        return e;
    }

    UpdateJobTest() {
        // publish writes each version into this folder.
        fs::create_directories(root / "mirror");
        test::place(game(), "DOW2.exe", "game");
        test::place(game(), "data/ui.txt", "game ui");
        app->user_settings.lock()->game_dir = game();

        // p2's mod.txt is p1's with one extra byte, so a switch to beta can reuse nearly all of
        // the file; SwitchToRecordsThePreviousChannel expects more than 200000 reused bytes.
        publish("p1", {{"Tevra.module", "mod"},
                       {"Tevra.launchconfig", "Name=Tevra\r\nInjectedFiles=Core.dll\r\n"},
                       {"Tevra_DLLs/Core.dll", "core 1"},
                       {"data/mod.txt", std::string(300000, 'm')}});
        publish("p2", {{"Tevra.module", "mod"},
                       {"Tevra.launchconfig", "Name=Tevra\r\nInjectedFiles=Core.dll\r\n"},
                       {"Tevra_DLLs/Core.dll", "core 2"},
                       {"data/mod.txt", std::string(300000, 'm') + "2"}});
        publish("hud1", {{"Tevra_DLLs/Hud.dll", "hud"}, {"data/ui.txt", "hud ui"}});
        publish("viz1", {{"Tevra_DLLs/VizuvErodi.dll", "viz"}});
        publish("map1", {{"Tevra_DLLs/Map.dll", "map"}});
        publish("rat1", {{"Tevra_DLLs/Ratings.dll", "ratings"}});
        publish("vl1", {{"winmm.dll", "vanilla loader"}});

        // main (the default) points at p1 and beta at p2. At first only hud and vizuverodi are
        // configured; the tests add map and ratings or replace the list.
        config.channels = {test::channel("main", "p1", true), test::channel("beta", "p2")};
        core::Component hud = test::addon("hud", {.version = "hud1", .inject = "Hud.dll"});
        hud.options = {size_option("Tevra_DLLs/hud.ini")};
        config.components = {hud, test::addon("vizuverodi", {.version = "viz1"})};
        use_config();
    }

    // Waits up to 60 s (6000 × 10 ms) for a running job to end, then frees any stalled mirror
    // request.
    ~UpdateJobTest() override {
        // No job may outlive the App it reports to.
        for (int i = 0; i < 6000 && app->update_running(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        mirror.release_stalls();
    }

    fs::path game() const { return root.path() / "game"; }

    // Files are placed under src/<version>, then that tree is published into the mirror folder,
    // signed with the test key. A failed publish ends the test through ASSERT.
    void publish(const std::string& version, const std::map<std::string, std::string>& files) {
        const fs::path src = root.path() / "src" / version;
        for (const auto& [path, bytes] : files) test::place(src, path, bytes);
        auto published = tools::publish_version(src, version, root.path() / "mirror",
                                                [this](std::string_view d) { return key.sign(d); });
        ASSERT_TRUE(published.ok()) << published.error().message;
    }

    // config is a working copy: tests edit it and call this so the App sees the change.
    void use_config() { app->launcher_config.set(config); }

    Answer call(const std::string& name, const json& args = json::object()) {
        return harness.call(name, args);
    }

    // Every event the fake shell has recorded since the fixture began, oldest first.
    std::vector<std::pair<std::string, json>> events() { return harness.shell().record().events; }

    std::size_t count(const std::string& name) {
        std::size_t n = 0;
        for (const auto& [event, payload] : events()) n += event == name;
        return n;
    }

    // Waits for the `update_done` of the job just started and answers its payload.
    json wait_done() {
        // The ordinal of the update_done that belongs to the job just started; the earlier ones
        // belong to finished jobs.
        const std::size_t want = done_seen + 1;
        // Polls for up to 60 s. If the event never comes, n stays below want, the EXPECT below
        // fails, and the answer is a null json.
        for (int i = 0; i < 6000 && count("update_done") < want; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        json last;
        std::size_t n = 0;
        for (const auto& [event, payload] : events()) {
            if (event == "update_done" && ++n == want) last = payload;
        }
        EXPECT_EQ(n, want) << "no update_done came";
        // Advancing the count makes the next call wait for the following job's event.
        done_seen = n;
        return last;
    }

    json update(const json& args) {
        Answer started = call("start_update", args);
        EXPECT_TRUE(started.ok()) << started.error().message;
        // A refused start answers a null json and does not wait.
        if (!started.ok()) return json();
        json done = wait_done();
        EXPECT_EQ(done["ok"], true) << done.dump();
        return done;
    }
    json update_all() { return update({{"repair", false}}); }
    // componentsOnly limits the job to the add-on pass; the mod's files are left as they are.
    json update_addons() { return update({{"repair", false}, {"componentsOnly", true}}); }

    test::TestKeyPair key = test::TestKeyPair::generate();
    test::TempDir root;
    test::FakeMirror mirror{root / "mirror"};
    test::AppHarness harness{endpoints()};
    App* const app = &harness.app();
    core::LauncherConfig config;
    std::size_t done_seen = 0;
};

TEST_F(UpdateJobTest, FreshFolderGetsTheModAndTheWantedAddons) {
    // A stored value that differs from the option's default "small", so the ini below shows which
    // one won.
    app->user_settings.lock()->comp_values["hud.size"] = "large";
    json done = update_all();
    // Every file the job wrote counts: the mod's four and the wanted add-ons' own.
    const std::size_t addon_files =
        core::read_state(core::component_target(game(), "hud")).files.size() +
        core::read_state(core::component_target(game(), "vizuverodi")).files.size();
    EXPECT_GT(addon_files, 0u);
    // The downloaded figure is echoed back from the payload itself, since its exact value is not
    // fixed here; the line below only requires it to exceed mod.txt's 300000 bytes.
    EXPECT_EQ(done["summary"], (json{{"updated", 4 + addon_files},
                                     {"removed", 0},
                                     {"downloaded", done["summary"]["downloaded"]},
                                     {"reused", 0},
                                     {"from_cache", 0},
                                     {"from_lan", 0}}));
    EXPECT_GT(done["summary"]["downloaded"].get<std::uint64_t>(), 300000u);

    const core::State patch = core::read_state(core::patch_target(game()));
    EXPECT_EQ(patch.version, "p1");
    EXPECT_EQ(patch.channel, "main");
    EXPECT_EQ(patch.files.size(), 4u);
    // An add-on's record uses the add-on's id as its channel.
    EXPECT_EQ(core::read_state(core::component_target(game(), "hud")).channel, "hud");
    Strings ids = core::component_ids(game());
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (Strings{"hud", "vizuverodi"}));
    EXPECT_EQ(read_file(game() / "Tevra_DLLs/Hud.dll"), "hud");
    EXPECT_EQ(read_file(game() / "data/ui.txt"), "hud ui");
    // Before overwriting data/ui.txt, the game's copy was saved under .tevra_launcher/backup/hud.
    EXPECT_EQ(read_file(game() / ".tevra_launcher/backup/hud/data/ui.txt"), "game ui");
    EXPECT_EQ(read_file(game() / "Tevra.launchconfig"),
              "Name=Tevra\r\nInjectedFiles=Core.dll, Hud.dll\r\n");
    EXPECT_EQ(read_file(game() / "Tevra_DLLs/hud.ini"), "[Hud]\r\nSize=large\r\n");
    // vizuverodi's ini is present with this content, although the config here sets no option for
    // it.
    EXPECT_EQ(read_file(game() / "Tevra_DLLs/VizuvErodi.ini"),
              "[VizuvErodi]\r\nShowRatingInName=1\r\n");
    // The loader file was re-stamped after its edit, so the next check still trusts it.
    for (const core::StateFile& f : patch.files) {
        // state_entry_unchanged is required to hold for every recorded patch file, the edited
        // launchconfig included.
        EXPECT_TRUE(core::state_entry_unchanged(core::patch_target(game()), f)) << f.path;
    }

    auto all = events();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.front(), (std::pair<std::string, json>{"net", "start"}));
    std::vector<json> progress;
    for (const auto& [event, payload] : all) {
        if (event == "progress") progress.push_back(payload);
    }
    // One "done" per run: the patch and the two add-ons.
    EXPECT_EQ(std::count_if(progress.begin(), progress.end(),
                            [](const json& p) { return p["phase"] == "done"; }),
              3);
    EXPECT_EQ(progress.back()["phase"], "done");
    // The first progress report carries ten members.
    EXPECT_EQ(progress.front().size(), 10u);
    // update_done is the last event of the job.
    EXPECT_EQ(all.back().first, "update_done");

    json status = call("get_status").value();
    EXPECT_EQ(status["installed_version"], "p1");
    EXPECT_EQ(status["busy"], false);
    EXPECT_EQ(status["last_error"], "");

    // A second run changes nothing on disk that is already right, but for the loader file: the
    // add-on pass lengthened its list, so the check pass fetches the published one again and the
    // pass edits it once more.
    struct stat before {};
    ::stat((game() / "Tevra_DLLs/VizuvErodi.ini").c_str(), &before);
    json again = update_all();
    // Only the launchconfig is counted as written: its list is restored to the published form,
    // then extended again.
    EXPECT_EQ(again["summary"]["updated"], 1);
    EXPECT_EQ(read_file(game() / "Tevra.launchconfig"),
              "Name=Tevra\r\nInjectedFiles=Core.dll, Hud.dll\r\n");
    struct stat after {};
    ::stat((game() / "Tevra_DLLs/VizuvErodi.ini").c_str(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(read_file(game() / "Tevra_DLLs/VizuvErodi.ini"),
              "[VizuvErodi]\r\nShowRatingInName=1\r\n");
}

TEST_F(UpdateJobTest, AddonsSwitchedOnOffDroppedAndInConflict) {
    // hud is off before the first run, so the mod goes in without it.
    app->user_settings.lock()->components["hud"] = false;
    update_all();
    EXPECT_FALSE(fs::exists(game() / "Tevra_DLLs/Hud.dll"));
    EXPECT_EQ(read_file(game() / "Tevra.launchconfig"), "Name=Tevra\r\nInjectedFiles=Core.dll\r\n");

    ASSERT_TRUE(call("set_component", {{"id", "hud"}, {"on", true}}).ok());
    json done = update_addons();
    // Switching an add-on on writes its files: the summary says so.
    const auto hud_files = core::read_state(core::component_target(game(), "hud")).files.size();
    EXPECT_GT(hud_files, 0u);
    // The summary counts exactly hud's recorded files as written.
    EXPECT_EQ(done["summary"]["updated"], hud_files);
    EXPECT_GT(done["summary"]["downloaded"].get<std::uint64_t>(), 0u);
    EXPECT_EQ(read_file(game() / "data/ui.txt"), "hud ui");
    EXPECT_EQ(read_file(game() / ".tevra_launcher/backup/hud/data/ui.txt"), "game ui");
    EXPECT_EQ(read_file(game() / "Tevra.launchconfig"),
              "Name=Tevra\r\nInjectedFiles=Core.dll, Hud.dll\r\n");

    ASSERT_TRUE(call("set_component", {{"id", "hud"}, {"on", false}}).ok());
    update_addons();
    EXPECT_FALSE(fs::exists(game() / "Tevra_DLLs/Hud.dll"));
    EXPECT_EQ(read_file(game() / "data/ui.txt"), "game ui");
    // Once the game's ui.txt is restored, hud's backup folder is removed.
    EXPECT_FALSE(fs::exists(game() / ".tevra_launcher/backup/hud"));
    EXPECT_EQ(read_file(game() / "Tevra.launchconfig"), "Name=Tevra\r\nInjectedFiles=Core.dll\r\n");
    // Only vizuverodi's record remains.
    EXPECT_EQ(core::component_ids(game()), Strings{"vizuverodi"});

    // Dropped from the configuration while installed.
    ASSERT_TRUE(call("set_component", {{"id", "hud"}, {"on", true}}).ok());
    update_addons();
    EXPECT_EQ(read_file(game() / "data/ui.txt"), "hud ui");
    // hud is the first configured component, so this drops it while its files are still installed.
    config.components.erase(config.components.begin());
    use_config();
    update_addons();
    EXPECT_FALSE(fs::exists(game() / "Tevra_DLLs/Hud.dll"));
    EXPECT_EQ(read_file(game() / "data/ui.txt"), "game ui");
    EXPECT_EQ(read_file(game() / "Tevra.launchconfig"), "Name=Tevra\r\nInjectedFiles=Core.dll\r\n");
    EXPECT_EQ(core::component_ids(game()), Strings{"vizuverodi"});

    // A file in its way makes a component unwanted: the page sees the conflict, and the add-on
    // pass first retires such old copies (moved, never deleted), then installs the component.
    core::Component map = test::addon("map", {.version = "map1", .inject = "Map.dll"});
    // The conflict path marks a file that, when present, makes map unwanted.
    map.conflicts = {"maps/old_map.dll"};
    config.components.push_back(map);
    use_config();
    test::place(game(), "maps/old_map.dll", "someone else's");
    json status = call("get_status").value();
    // Index 1 is map, since hud was dropped above.
    ASSERT_EQ(status["components"].size(), 2u);
    EXPECT_EQ(status["components"][1]["conflicts"], json{"maps/old_map.dll"});
    EXPECT_EQ(status["old_copies"], json{"maps/old_map.dll"});
    update_addons();
    EXPECT_EQ(read_file(game() / "Tevra_DLLs/Map.dll"), "map");
    EXPECT_EQ(read_file(game() / "Tevra.launchconfig"),
              "Name=Tevra\r\nInjectedFiles=Core.dll, Map.dll\r\n");
    EXPECT_FALSE(fs::exists(game() / "maps/old_map.dll"));
    Strings retired;
    // Retired copies land in .tevra_cache folders whose names start with "old-addons-". tree lists
    // their files relative to that folder, which gives back the original path.
    for (const auto& entry : fs::directory_iterator(game() / ".tevra_cache")) {
        if (entry.path().filename().string().starts_with("old-addons-")) {
            for (const std::string& f : tree(entry.path())) retired.push_back(f);
        }
    }
    EXPECT_EQ(retired, Strings{"maps/old_map.dll"});
    // While a conflict is present the component's files are not its own any more: clean_junk
    // moves them out.
    test::place(game(), "maps/old_map.dll", "again");
    json cleaned = call("clean_junk").value();
    EXPECT_EQ(cleaned["moved"], json{"Tevra_DLLs/Map.dll"});
}

TEST_F(UpdateJobTest, VanillaModeAndBack) {
    core::Component ratings = test::addon(
        "ratings", {.version = "rat1", .inject = "Ratings.dll", .games = {"vanilla", "tevra"}});
    ratings.options = {size_option("Tevra_DLLs/ratings.ini")};
    config.components = {ratings};
    // The vanilla loader is taken from the vl1 tree.
    config.vanilla = core::Vanilla{"vl1", {}, {}};
    use_config();
    update_all();
    EXPECT_EQ(read_file(game() / "Tevra_DLLs/Ratings.dll"), "ratings");
    // Counts the blob requests whose path contains the sha of ratings' first recorded file; the
    // record is read again on each call.
    const auto ratings_blob = [&] {
        std::size_t n = 0;
        for (const auto& r : mirror.requests()) {
            n += r.path.starts_with("blobs/") &&
                 r.path.find(
                     core::read_state(core::component_target(game(), "ratings")).files.at(0).sha) !=
                     std::string::npos;
        }
        return n;
    };
    EXPECT_EQ(ratings_blob(), 1u);

    // Mode is set directly in the settings; the add-on run below applies it.
    app->user_settings.lock()->game_mode = "vanilla";
    update_addons();
    EXPECT_EQ(read_file(game() / "halden/Ratings.dll"), "ratings");
    // No value is stored for ratings.size, so the default "small" is written, in section Hud
    // because ratings shares size_option.
    EXPECT_EQ(read_file(game() / "halden/ratings.ini"), "[Hud]\r\nSize=small\r\n");
    EXPECT_EQ(core::vanilla_component_ids(game()), Strings{"ratings"});
    EXPECT_EQ(read_file(game() / "winmm.dll"), "vanilla loader");
    EXPECT_TRUE(core::vanilla_loader_in_place(core::vloader_target(game())));
    // The vanilla copy came from the mod-mode copy, not from the mirror.
    EXPECT_EQ(ratings_blob(), 1u);
    json status = call("get_status").value();
    EXPECT_EQ(status["busy"], false);

    // An empty mode switches back to mod mode.
    app->user_settings.lock()->game_mode = "";
    update_addons();
    EXPECT_FALSE(fs::exists(game() / "winmm.dll"));
    const std::string loader_sha = core::read_state(core::vloader_target(game())).files.at(0).sha;
    // When the loader leaves the folder, its bytes are kept in .tevra_cache under the sha from its
    // record.
    EXPECT_EQ(read_file(game() / ".tevra_cache" / loader_sha), "vanilla loader");
    EXPECT_EQ(read_file(game() / "Tevra_DLLs/Ratings.dll"), "ratings");
}

TEST_F(UpdateJobTest, ModModeWithoutTheModOnlyTakesTheVanillaLoaderOut) {
    // A loader record listing winmm.dll makes this file the launcher's own, although the mod
    // itself is not installed.
    test::place(game(), "winmm.dll", "vanilla loader");
    test::record(core::vloader_target(game()), {"winmm.dll"});
    // The add-on pass takes the loader out and installs nothing: no add-on records, and no
    // Tevra_DLLs folder.
    json done = update_addons();
    EXPECT_EQ(done["summary"]["updated"], 0);
    EXPECT_FALSE(fs::exists(game() / "winmm.dll"));
    EXPECT_TRUE(core::component_ids(game()).empty());
    EXPECT_FALSE(fs::exists(game() / "Tevra_DLLs"));
}

TEST_F(UpdateJobTest, VanillaComponentWithoutDllsGetsNoVanillaCopy) {
    publish("maps1", {{"maps/new.map", "map data"}});
    config.components = {test::addon("maps", {.version = "maps1", .games = {"vanilla"}})};
    config.vanilla = core::Vanilla{"vl1", {}, {}};
    use_config();
    // A stale vanilla record for maps, together with a file under "halden".
    test::place(game(), "halden/old_maps.dll", "old");
    test::record(core::vanilla_component_target(game(), "maps"), {"Tevra_DLLs/old_maps.dll"});
    app->user_settings.lock()->game_mode = "vanilla";
    // maps has no DLL, so it gets no vanilla copy. The old halden file and its record go, nothing
    // from maps1 appears, and the vanilla loader is still put in place.
    update_addons();
    EXPECT_TRUE(core::vanilla_component_ids(game()).empty());
    EXPECT_FALSE(fs::exists(game() / "halden/old_maps.dll"));
    EXPECT_FALSE(fs::exists(game() / "maps/new.map"));
    EXPECT_EQ(read_file(game() / "winmm.dll"), "vanilla loader");
}

TEST_F(UpdateJobTest, SwitchToRecordsThePreviousChannel) {
    // Nothing installed yet: no previous channel.
    ASSERT_TRUE(call("switch_to", {{"id", "main"}}).ok());
    EXPECT_EQ(wait_done()["ok"], true);
    // Nothing was installed before this switch, so there was nothing to record as previous.
    EXPECT_EQ(app->user_settings.copy().prev_channel, std::nullopt);

    // The switch below also resets the game mode to mod mode, as checked below.
    app->user_settings.lock()->game_mode = "vanilla";
    ASSERT_TRUE(call("switch_to", {{"id", "beta"}}).ok());
    EXPECT_EQ(wait_done()["ok"], true);
    Settings s = app->user_settings.copy();
    EXPECT_EQ(s.prev_channel, std::optional<std::string>("main"));
    EXPECT_EQ(s.channel, std::optional<std::string>("beta"));
    EXPECT_EQ(s.game_mode, "");
    EXPECT_EQ(core::read_state(core::patch_target(game())).version, "p2");
    EXPECT_EQ(read_file(game() / "Tevra_DLLs/Core.dll"), "core 2");
    // The delta update reused most of the old mod.txt; the running figure never drops back
    // within a run, not even in the reports made inside one file.
    std::uint64_t reused = 0;
    std::uint64_t most = 0;
    for (const auto& [event, payload] : events()) {
        if (event != "progress") continue;
        EXPECT_GE(payload["reused"].get<std::uint64_t>(), reused) << payload.dump();
        reused = payload["reused"].get<std::uint64_t>();
        most = std::max(most, reused);
        if (payload["phase"] == "done") reused = 0;  // the next run counts afresh
    }
    // Most of the 300001-byte mod.txt was reused rather than downloaded.
    EXPECT_GT(most, 200000u);

    // To the channel already in effect: the previous channel stays.
    ASSERT_TRUE(call("switch_to", {{"id", "beta"}}).ok());
    EXPECT_EQ(wait_done()["ok"], true);
    EXPECT_EQ(app->user_settings.copy().prev_channel, std::optional<std::string>("main"));
}

TEST_F(UpdateJobTest, EveryReportCarriesTheRunningReusedFigure) {
    // Calls core's load_manifest and run_update directly, without the App, on a separate folder;
    // r2 changes each file by one trailing byte.
    const std::string a = std::string(300000, 'a');
    const std::string b = std::string(300000, 'b');
    publish("r1", {{"a.txt", a}, {"b.txt", b}});
    publish("r2", {{"a.txt", a + "2"}, {"b.txt", b + "2"}});
    const fs::path folder = root.path() / "plain";
    std::vector<core::UpdateProgress> reports;
    for (const char* version : {"r1", "r2"}) {
        core::MirrorSet set = core::mirror_set_new({mirror.base()});
        auto manifest = core::load_manifest(folder, set, version, key.public_key_text());
        ASSERT_TRUE(manifest.ok()) << manifest.error().message;
        // Cleared on each pass, so only the r2 run's reports are checked below.
        reports.clear();
        auto done = core::run_update(core::patch_target(folder), set, *manifest, {version},
                                     [&](const core::UpdateProgress& p) { reports.push_back(p); });
        ASSERT_TRUE(done.ok()) << done.error().message;
    }
    std::uint64_t reused = 0;
    bool inside_b = false;
    for (const core::UpdateProgress& p : reports) {
        EXPECT_GE(p.reused, reused) << p.phase << " " << p.file;
        reused = p.reused;
        // Set once a report made while b.txt is downloading already carries a non-zero reused
        // figure.
        inside_b = inside_b || (p.file == "b.txt" && p.phase == "downloading" && p.reused > 0);
    }
    EXPECT_TRUE(inside_b);
    // Both files were reused almost whole, about 300000 bytes each, so the total passes 400000.
    EXPECT_GT(reused, 2 * 200000u);
}

TEST_F(UpdateJobTest, CancelEndsWithAUsableFolder) {
    update_all();
    mirror.add_fault("blobs/", test::Fault::Stall);
    ASSERT_TRUE(call("switch_to", {{"id", "beta"}}).ok());
    // Polls for up to 60 s until the switch's download has reached the mirror and hangs there.
    for (int i = 0; i < 6000 && mirror.requests_for("blobs/").empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(call("cancel_update").ok());
    json done = wait_done();
    EXPECT_EQ(done, (json{{"ok", false}, {"error", "Cancelled"}, {"cancelled", true}}));
    EXPECT_EQ(app->last_error.copy(), "Cancelled");
    EXPECT_EQ(call("get_status").value()["last_error"], "Cancelled");
    // Cancelling does not mark any mirror as "lost" in the reach ranking.
    for (const Probe& p : app->reach().ranking(ReachService::Mirrors)) EXPECT_NE(p.err, "lost");
    // The old version is whole and a new job can start.
    EXPECT_EQ(core::read_state(core::patch_target(game())).version, "p1");
    EXPECT_EQ(read_file(game() / "Tevra_DLLs/Core.dll"), "core 1");
    mirror.clear_faults();
    mirror.release_stalls();
    // Once faults are cleared, a new job can install the chosen beta version and resets last_error
    // to "".
    update_all();
    EXPECT_EQ(core::read_state(core::patch_target(game())).version, "p2");
    EXPECT_EQ(app->last_error.copy(), "");
}

// The order the page relies on: when `update_done` is sent the job no longer counts as running,
// so a page that hears it may play, uninstall or start the next update at once.
TEST_F(UpdateJobTest, DoneIsSentOnceTheJobNoLongerRuns) {
    // Forwards every event to the harness shell, so wait_done still sees them. For update_done it
    // first records whether the App still counts the job as running; the mutex guards that list
    // against being read while an event is being emitted.
    struct Probe : test::FakeShell {
        App* app = nullptr;
        test::FakeShell* records = nullptr;
        std::mutex mutex;
        std::vector<bool> running_at_done;
        void emit_event(std::string_view name, const nlohmann::json& payload) override {
            if (name == "update_done") {
                std::lock_guard lock(mutex);
                running_at_done.push_back(app->update_running());
            }
            records->emit_event(name, payload);
        }
    } probe;
    probe.app = app;
    probe.records = &harness.shell();
    app->attach_shell(&probe);

    update_all();
    // Asked again right after the event, with no wait in between.
    Answer again = call("start_update", {{"repair", true}});
    EXPECT_TRUE(again.ok()) << again.error().message;
    if (again.ok()) {
        EXPECT_EQ(wait_done()["ok"], true);
    }
    (void)app->update_job.wait();
    // The harness shell is put back before probe goes out of scope at the end of the test.
    app->attach_shell(&harness.shell());
    std::lock_guard lock(probe.mutex);
    EXPECT_EQ(probe.running_at_done, (std::vector<bool>{false, false}));
}

TEST_F(UpdateJobTest, GuardsInTheirOrder) {
    const json args = {{"repair", false}};
    auto error_of = [&](const std::string& name, const json& a) {
        Answer answer = call(name, a);
        return answer.ok() ? std::string("<ok>") : answer.error().message;
    };
    // With the game running and a job held at the same time, the game-running message comes first.
    app->game_running_state = true;
    std::optional<test::BusyJob<core::UpdateProgress>> updating;
    // BusyJob holds update_job, so the App counts an update as running.
    updating.emplace(app->update_job);
    ASSERT_TRUE(updating->held());
    EXPECT_EQ(error_of("start_update", args),
              "the game is running: close it to change add-ons or update");
    EXPECT_EQ(error_of("clean_junk", json::object()),
              "the game is running: close it to change add-ons or update");
    EXPECT_EQ(error_of("set_comp_option", {{"comp", "hud"}, {"opt", "x"}, {"on", true}}),
              "the game is running: close it to change add-ons or update");
    app->game_running_state = false;
    EXPECT_EQ(error_of("start_update", args), "already running");
    EXPECT_EQ(error_of("switch_to", {{"id", "beta"}}), "already running");
    EXPECT_EQ(error_of("clean_junk", json::object()),
              "files are being updated, wait a few seconds");
    EXPECT_EQ(error_of("set_comp_value", {{"comp", "hud"}, {"opt", "size"}, {"value", "large"}}),
              "files are being updated, wait a few seconds");
    // The refused set_comp_value stored nothing.
    EXPECT_EQ(app->user_settings.copy().comp_values.count("hud.size"), 0u);
    EXPECT_TRUE(app->update_running());  // a refusal leaves the running job alone
    updating.reset();

    // With no launcher config loaded, start is refused before any job begins.
    app->launcher_config.set(std::nullopt);
    EXPECT_EQ(error_of("start_update", args), "no connection to the update server yet");
    EXPECT_FALSE(app->update_running());
    use_config();
    // A missing game folder is refused both by start_update and by clean_junk.
    app->user_settings.lock()->game_dir = root.path() / "nowhere";
    EXPECT_EQ(error_of("start_update", args), "game folder not found");
    EXPECT_EQ(error_of("clean_junk", json::object()), "game folder not found");
    EXPECT_FALSE(app->update_running());
    // None of the refusals sent an update_done.
    EXPECT_EQ(count("update_done"), 0u);

    // A channel list without the chosen channel's version fails in the job, but not add-ons only.
    app->user_settings.lock()->game_dir = game();
    // The channel is given no version, so the full job fails with "bad version id" while the
    // add-ons-only run still succeeds.
    config.channels = {test::channel("main")};
    use_config();
    ASSERT_TRUE(call("start_update", args).ok());
    json done = wait_done();
    EXPECT_EQ(done, (json{{"ok", false}, {"error", "bad version id"}, {"cancelled", false}}));
    update_addons();
}

TEST_F(UpdateJobTest, OptionCommandsWriteAtOnce) {
    update_all();
    // set_comp_value answers null and writes the ini at once, without an update job.
    ASSERT_TRUE(call("set_comp_value", {{"comp", "hud"}, {"opt", "size"}, {"value", "large"}})
                    .value()
                    .is_null());
    EXPECT_EQ(read_file(game() / "Tevra_DLLs/hud.ini"), "[Hud]\r\nSize=large\r\n");
    // A value outside the choices falls back to the default "small".
    ASSERT_TRUE(call("set_comp_value", {{"comp", "hud"}, {"opt", "size"}, {"value", "gone"}}).ok());
    EXPECT_EQ(read_file(game() / "Tevra_DLLs/hud.ini"), "[Hud]\r\nSize=small\r\n");
    // An option for a component that is not configured is still stored, under the key "comp.opt".
    ASSERT_TRUE(call("set_comp_option", {{"comp", "x"}, {"opt", "y"}, {"on", true}}).ok());
    EXPECT_EQ(app->user_settings.copy().comp_options.at("x.y"), true);
}

TEST_F(UpdateJobTest, CleanJunkOverAMessyFolder) {
    update_all();
    test::place(game(), "Tevra_DLLs/Stray.dll", "x");
    test::place(game(), "Tevra_DLLs/Hud.dll.bak", "x");
    test::place(game(), "Tevra_DLLs/readme.txt", "x");
    test::place(game(), "halden/Old.dll", "x");
    test::place(game(), "winmm.dll", "x");
    // An empty entry and a padded unknown name sit among the known DLLs.
    test::place(game(), "Tevra.launchconfig",
                "Name=Tevra\r\nInjectedFiles=Core.dll, ,Gone.dll , Hud.dll\r\n");

    json answer = call("clean_junk").value();
    const fs::path junk = fs::path(answer["backup"].get<std::string>());
    EXPECT_EQ(junk.parent_path(), game() / ".tevra_cache");
    // The backup folder's name starts with "junk-".
    EXPECT_TRUE(junk.filename().string().starts_with("junk-"));
    // halden, winmm.dll, Hud.dll.bak and Stray.dll are moved; readme.txt stays. Gone.dll is
    // removed from the loader list, while the empty entry is dropped without being reported.
    EXPECT_EQ(
        answer,
        (json{{"moved", {"halden", "winmm.dll", "Tevra_DLLs/Hud.dll.bak", "Tevra_DLLs/Stray.dll"}},
              {"uninjected", {"Gone.dll"}},
              {"backup", junk.string()}}));
    // The backup holds exactly the moved files, under their paths relative to the game folder.
    EXPECT_EQ(tree(junk), (Strings{"Tevra_DLLs/Hud.dll.bak", "Tevra_DLLs/Stray.dll",
                                   "halden/Old.dll", "winmm.dll"}));
    EXPECT_EQ(read_file(game() / "Tevra.launchconfig"),
              "Name=Tevra\r\nInjectedFiles=Core.dll, Hud.dll\r\n");
    EXPECT_TRUE(fs::exists(game() / "Tevra_DLLs/readme.txt"));
    // The repair the page starts next puts back exactly what belongs.
    update({{"repair", true}});
    // The repair leaves Stray.dll and Hud.dll.bak gone and readme.txt kept, and restores the known
    // DLLs and inis.
    EXPECT_EQ(tree(game() / "Tevra_DLLs"), (Strings{"Core.dll", "Hud.dll", "VizuvErodi.dll",
                                                    "VizuvErodi.ini", "hud.ini", "readme.txt"}));
}

TEST(ProgressThrottle, DropsReportsWithin120MsButNeverDone) {
    // t0 is a fixed instant one hour past the steady clock's zero; all other times are offsets
    // from it.
    const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    ProgressThrottle throttle(t0);
    using std::chrono::milliseconds;
    EXPECT_TRUE(throttle.admit("checking", t0));
    // 100 ms and exactly 120 ms after the admitted "checking" report are both dropped; 121 ms is
    // admitted.
    EXPECT_FALSE(throttle.admit("downloading", t0 + milliseconds(100)));
    EXPECT_FALSE(throttle.admit("downloading", t0 + milliseconds(120)));
    EXPECT_TRUE(throttle.admit("downloading", t0 + milliseconds(121)));
    // "done" is admitted just 1 ms after the previous admitted report.
    EXPECT_TRUE(throttle.admit("done", t0 + milliseconds(122)));
    // Dropped: only 78 ms after the "done" report admitted at 122 ms.
    EXPECT_FALSE(throttle.admit("downloading", t0 + milliseconds(200)));
}

}  // namespace
}  // namespace tevra::app
