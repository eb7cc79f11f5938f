/*
 * Tests build_launcher_status, the JSON report built from a real App in a temporary home. It
 * covers its keys and defaults, how settings, a held job and game state show, which channel and
 * version are targeted, add-on entries with their options and conflicting files, old copies, and
 * when a mode sync is reported. Files are written into a fake game folder, and install records are
 * made to match them on disk. launcher_update_status and exe_in_game_dir are also checked on their
 * own.
 */
#include "app/servers/status.h"

#include <gtest/gtest.h>

#include "app/runtime/app.h"
#include "core/update/cdc.h"
#include "core/update/state.h"
#include "tests/support/busy_job.h"
#include "tests/support/fake_shell.h"
#include "tests/support/temp_dir.h"

namespace tevra::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Strings = std::vector<std::string>;

// Creates any missing parent folders first, then writes the bytes.
void put_file(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    test::write_file(path, bytes);
}

// A record of `files` (paths relative to the target's base, before mapping) as they are on disk
// now, so that they count as unchanged.
void record(const core::InstallTarget& target, const std::string& version, const Strings& files,
            const std::string& channel = "") {
    // Precondition: each file maps to a path under the target and exists, because the mapped path,
    // stamp and hash are used without checks. An empty list records only version and channel.
    core::State state{version, channel, {}};
    for (const std::string& f : files) {
        fs::path place = *core::target_file_path(target, f);
        auto stamp = core::file_stamp(place);
        std::error_code ec;
        auto hashed = core::hash_file(platform::File::open_read(place, ec));
        state.files.push_back({f, stamp->size, stamp->mtime, core::sha_hex(hashed->digest)});
    }
    ASSERT_TRUE(core::write_state(target, state).ok());
}

// A parse failure is reported, and an empty configuration is returned so the test can go on.
core::LauncherConfig config_of(const std::string& text) {
    auto c = core::read_launcher_config(text);
    EXPECT_TRUE(c.ok()) << c.error().message;
    return c.ok() ? *c : core::LauncherConfig{};
}

class StatusTest : public ::testing::Test {
protected:
    // home is declared before the two environment guards, so its path exists when HOME and
    // XDG_DATA_HOME are pointed into it. This happens before the App is built, so it reads and
    // writes in the temporary folder.
    StatusTest()
        : home_env("HOME", home.path().string()),
          data_env("XDG_DATA_HOME", (home.path() / "data").string()) {
        Endpoints e = Endpoints::built_in();
        // Three mirror bases, one of them ftp, which the report does not count.
        e.mirrors = {"https://m1.example/tv/", "https://m2.example/tv/", "ftp://m3.example/"};
        app = std::make_unique<App>(e, Timings{});
        app->attach_shell(&shell);
    }
    // A game folder the settings name; the report finds it there.
    fs::path make_game() {
        fs::path g = home.path() / "game";
        // The DOW2.exe file is what lets the report find the folder as a game.
        put_file(g / "DOW2.exe", "exe");
        app->user_settings.lock()->game_dir = g;
        return g;
    }
    // Builds a fresh report on every call, so each check sees the current files and settings.
    json status() { return build_launcher_status(*app); }

    test::TempDir home;
    test::ScopedEnv home_env;
    test::ScopedEnv data_env;
    test::FakeShell shell;
    std::unique_ptr<App> app;
};

// With no configuration and no game, every key takes its default. Among them cache_mb is 6144, and
// usage_stats and lan_share are on.
TEST_F(StatusTest, WithoutConfigurationOrGame) {
    app->last_error.set("offline: Network: x");
    app->release_news.set({json{{"b", 1}, {"a", 2}}, json(3)});
    app->costs.set({{"2.0", 10}, {"1.0", 0}});
    json s = status();
    // The report has exactly 37 keys, so adding or removing one must change this count.
    EXPECT_EQ(s.size(), 37u);
    EXPECT_EQ(s["launcher_version"], "1.4.26");
    EXPECT_EQ(s["os"], "linux");
    EXPECT_EQ(s["config"], nullptr);
    EXPECT_EQ(s["config_loaded"], false);
    EXPECT_EQ(s["steam_found"], false);
    EXPECT_EQ(s["game_dir"], nullptr);
    EXPECT_EQ(s["game_found"], false);
    EXPECT_EQ(s["installed_version"], "");
    EXPECT_EQ(s["channel"], "");
    EXPECT_EQ(s["target_version"], "");
    EXPECT_EQ(s["main_channel"], "");
    EXPECT_EQ(s["update_available"], false);
    EXPECT_EQ(s["launcher_update"], nullptr);
    EXPECT_EQ(s["components"], json::array());
    EXPECT_EQ(s["vanilla"], nullptr);
    EXPECT_EQ(s["vanilla_offered"], false);
    EXPECT_EQ(s["game_mode"], "tevra");
    EXPECT_EQ(s["prev_channel"], nullptr);
    EXPECT_EQ(s["mode_sync"], false);
    EXPECT_EQ(s["old_copies"], json::array());
    EXPECT_EQ(s["roomjoin_dll"], false);
    EXPECT_EQ(s["in_game_dir"], false);
    // The ftp base is not a mirror.
    EXPECT_EQ(s["mirror_count"], 2);
    EXPECT_EQ(s["cache_mb"], 6144);
    EXPECT_EQ(s["usage_stats"], true);
    EXPECT_EQ(s["lan_share"], true);
    EXPECT_EQ(s["mute_mention"], false);
    EXPECT_EQ(s["close_quits"], false);
    EXPECT_EQ(s["last_error"], "offline: Network: x");
    EXPECT_EQ(s["busy"], false);
    EXPECT_EQ(s["game_running"], false);
    // Keys of every object in byte order; news held as given.
    std::string text = s.dump();
    EXPECT_NE(text.find(R"("costs":{"1.0":0,"2.0":10})"), std::string::npos);
    EXPECT_NE(text.find(R"("release_news":[{"a":2,"b":1},3])"), std::string::npos);
    // rfind at position 0 checks that the dump starts with busy, cache_mb and channel, the first
    // keys in byte order.
    EXPECT_EQ(text.rfind(R"({"busy":false,"cache_mb":6144,"channel":"",)", 0), 0u) << text;
}

// Settings are shown as stored: cache_mb 0, the extra mirror untrimmed and dismissed with its
// order and duplicate. The extra mirror raises mirror_count from 2 to 3.
TEST_F(StatusTest, SettingsAsShown) {
    {
        auto s = app->user_settings.lock();
        s->cache_mb = 0;
        s->usage_stats = false;
        s->lan_share = false;
        s->mute_mention = true;
        s->close_quits = true;
        s->lang = "ru";
        s->extra_mirror = " https://own.example/m/ ";
        s->dismissed = {"b", "a", "b"};
    }
    // BusyJob holds update_job for this scope, and held() confirms it took it, which is what makes
    // busy true.
    test::BusyJob<core::UpdateProgress> updating(app->update_job);
    ASSERT_TRUE(updating.held());
    app->game_running_state = true;
    json s = status();
    EXPECT_EQ(s["cache_mb"], 0);
    EXPECT_EQ(s["usage_stats"], false);
    EXPECT_EQ(s["lan_share"], false);
    EXPECT_EQ(s["mute_mention"], true);
    EXPECT_EQ(s["close_quits"], true);
    EXPECT_EQ(s["lang"], "ru");
    EXPECT_EQ(s["extra_mirror"], " https://own.example/m/ ");
    EXPECT_EQ(s["dismissed"], (json{"b", "a", "b"}));
    EXPECT_EQ(s["mirror_count"], 3);
    EXPECT_EQ(s["busy"], true);
    EXPECT_EQ(s["game_running"], true);
}

// Two channels are marked default; every row expects main, the first of them, as main_channel.
const char* kChannels = R"({"channels": [
    {"id": "beta", "version": "2.1"},
    {"id": "main", "version": "2.0", "default": true},
    {"id": "next", "version": "3.0", "default": true}]})";

// A row gives the chosen and previous channels, what is installed, and the expected channel,
// target version, update flag and prev_channel.
struct ChannelCase {
    const char* name;
    std::optional<std::string> chosen;
    std::optional<std::string> prev;
    std::string installed_version;
    std::string installed_channel;
    std::string channel;
    std::string target;
    bool update;
    json prev_channel;
};

class StatusChannelTest : public StatusTest, public ::testing::WithParamInterface<ChannelCase> {};

// A record is made only when the row names an installed version or channel. Its file list is
// empty, so nothing can look changed.
TEST_P(StatusChannelTest, ChannelUpdateAndPrevious) {
    const ChannelCase& c = GetParam();
    fs::path game = make_game();
    app->launcher_config.set(config_of(kChannels));
    {
        auto s = app->user_settings.lock();
        s->channel = c.chosen;
        s->prev_channel = c.prev;
    }
    // Rows with nothing installed write no state file at all.
    if (!c.installed_version.empty() || !c.installed_channel.empty()) {
        record(core::patch_target(game), c.installed_version, {}, c.installed_channel);
    }
    json s = status();
    EXPECT_EQ(s["channel"], c.channel);
    EXPECT_EQ(s["target_version"], c.target);
    EXPECT_EQ(s["update_available"], c.update);
    EXPECT_EQ(s["prev_channel"], c.prev_channel);
    EXPECT_EQ(s["main_channel"], "main");
    EXPECT_EQ(s["installed_version"], c.installed_version);
    EXPECT_EQ(s["installed_channel"], c.installed_channel);
}

// A chosen channel that is listed wins. An unlisted choice falls back to the installed channel,
// and an unlisted installed channel to the first default. As the rows show, an update is offered
// when the target version differs from the installed one, even when lower (2.5 to 2.0), and never
// when nothing is installed. prev_channel is shown only when it is listed and is not the current
// channel.
INSTANTIATE_TEST_SUITE_P(
    Cases, StatusChannelTest,
    ::testing::Values(ChannelCase{"nothing_installed_no_update", std::nullopt, std::nullopt, "", "",
                                  "main", "2.0", false, nullptr},
                      ChannelCase{"chosen_listed", "beta", "main", "2.0", "main", "beta", "2.1",
                                  true, "main"},
                      ChannelCase{"chosen_unlisted_falls_to_installed", "gone", std::nullopt, "2.1",
                                  "beta", "beta", "2.1", false, nullptr},
                      ChannelCase{"installed_unlisted_falls_to_first_default", std::nullopt,
                                  std::nullopt, "0.9", "old", "main", "2.0", true, nullptr},
                      ChannelCase{"older_target_is_an_update", "main", std::nullopt, "2.5", "main",
                                  "main", "2.0", true, nullptr},
                      ChannelCase{"prev_equal_to_channel_is_null", "beta", "beta", "2.1", "beta",
                                  "beta", "2.1", false, nullptr},
                      ChannelCase{"prev_unlisted_is_null", "beta", "old", "2.1", "beta", "beta",
                                  "2.1", false, nullptr}),
    [](const auto& info) { return info.param.name; });

// A record is offered only when its version is above 1.4.26: an extra part, a higher part or the
// suffixed 1.4.27-rc2 count, while equal, lower, the shorter 1.4 and empty do not. The url is
// taken from linux first, then all, and is empty when neither is given.
TEST(StatusParts, LauncherUpdateComparison) {
    struct Row {
        const char* version;
        bool offered;
    };
    core::LauncherUpdate rec{"", core::Text::plain("new"), {{"all", "https://all/"}}};
    for (Row r : {Row{"1.4.26", false}, Row{"1.4.26.1", true}, Row{"1.4.27", true},
                  Row{"1.5", true}, Row{"2", true}, Row{"1.4.9", false}, Row{"1.4", false},
                  Row{"", false}, Row{"1.4.27-rc2", true}}) {
        rec.version = r.version;
        json got = launcher_update_status(rec, "1.4.26");
        EXPECT_EQ(!got.is_null(), r.offered) << r.version;
        if (r.offered) {
            EXPECT_EQ(got,
                      (json{{"text", "new"}, {"url", "https://all/"}, {"version", r.version}}));
        }
    }
    EXPECT_EQ(launcher_update_status(std::nullopt, "1.4.26"), nullptr);
    rec.version = "9";
    rec.urls = {{"all", "https://all/"}, {"windows", "https://win/"}};
    EXPECT_EQ(launcher_update_status(rec, "1.4.26")["url"], "https://all/");
    rec.urls = {{"linux", "https://lin/"}, {"all", "https://all/"}, {"windows", "https://win/"}};
    EXPECT_EQ(launcher_update_status(rec, "1.4.26")["url"], "https://lin/");
    rec.urls = {{"windows", "https://win/"}};
    EXPECT_EQ(launcher_update_status(rec, "1.4.26")["url"], "");
}

// The launcher's own folder and the two folders above it, three in all, are searched for a
// DOW2.exe file. tools passes because game is two levels up, while deeper fails because game is
// three up. A folder named DOW2.exe does not count, and the root has no game above it.
TEST(StatusParts, InGameDirLooksThreeFoldersUp) {
    test::TempDir dir;
    fs::path game = dir.path() / "game";
    put_file(game / "DOW2.exe", "x");
    fs::create_directories(game / "Tevra_DLLs" / "tools" / "deeper");
    fs::create_directories(dir.path() / "elsewhere" / "DOW2.exe");  // a folder does not count
    EXPECT_TRUE(exe_in_game_dir(game / "launcher"));
    EXPECT_TRUE(exe_in_game_dir(game / "Tevra_DLLs" / "tools" / "launcher"));
    EXPECT_FALSE(exe_in_game_dir(game / "Tevra_DLLs" / "tools" / "deeper" / "launcher"));
    EXPECT_FALSE(exe_in_game_dir(dir.path() / "elsewhere" / "launcher"));
    EXPECT_FALSE(exe_in_game_dir("/launcher"));
}

// net lists only VANILLA and has both options and settings, and the report lists its settings. hud
// has no games and lists conflicts, one of them outside the game folder and one a folder. both
// names both games.
const char* kAddons = R"({
  "components": [
    {"id": "net", "name": {"en": "Net", "ru": "Сеть"}, "description": "d", "version": "2",
     "default": true, "home": true, "category": "c", "order": -5, "games": ["VANILLA"],
     "inject": "Net.dll",
     "options": [{"id": "ignored"}],
     "settings": [
       {"id": "mode", "name": "Mode", "group": "G", "default": false, "default_value": "b",
        "choices": [{"value": "a", "name": "A"}, {"value": "b", "name": {"en": "B"}}]},
       {"id": "fast", "default": true}]},
    {"id": "hud", "version": "1", "options": [{"id": "x", "choices": [{"value": "p"}, {"value": "q"}]}],
     "conflicts": ["old/hud.dll", "../escape.dll", "hudfolder"]},
    {"id": "both", "version": "3", "games": ["tevra", "vanilla"]}
  ],
  "vanilla": {"loader": "L1", "name": "Vanilla", "description": null}
})";

// The settings turn hud off, name an unknown add-on gone, switch net.mode on and store values,
// some of which are not valid choices. The files make conflicts for hud and net, and net gets a
// record for each mode.
TEST_F(StatusTest, AddonEntries) {
    fs::path game = make_game();
    app->launcher_config.set(config_of(kAddons));
    {
        auto s = app->user_settings.lock();
        s->components = {{"hud", false}, {"gone", true}};
        s->comp_options = {{"net.mode", true}};
        s->comp_values = {{"net.mode", "zzz"}, {"net.fast", "a"}, {"hud.x", "q"}};
    }
    put_file(game / "old" / "hud.dll", "x");
    fs::create_directories(game / "hudfolder");
    put_file(game / "escape.dll", "x");
    put_file(game / "Tevra_DLLs" / "Net.dll", "n");
    put_file(game / "halden" / "Net.dll", "n");
    record(core::component_target(game, "net"), "2", {"Tevra_DLLs/Net.dll"});
    record(core::vanilla_component_target(game, "net"), "1", {});

    json s = status();
    ASSERT_EQ(s["components"].size(), 3u);
    const json& net = s["components"][0];
    // Every add-on entry has exactly 14 keys.
    EXPECT_EQ(net.size(), 14u);
    EXPECT_EQ(net["id"], "net");
    EXPECT_EQ(net["name"], (json{{"en", "Net"}, {"ru", "Сеть"}}));
    EXPECT_EQ(net["description"], "d");
    EXPECT_EQ(net["latest"], "2");
    EXPECT_EQ(net["installed"], "2");
    EXPECT_EQ(net["vanilla_installed"], "1");
    EXPECT_EQ(net["home"], true);
    EXPECT_EQ(net["category"], "c");
    EXPECT_EQ(net["order"], -5);
    // net names VANILLA in capitals yet counts for vanilla, so games are matched without regard to
    // case, and it is off for tevra mode.
    EXPECT_EQ(net["vanilla_ok"], true);
    EXPECT_EQ(net["tevra_ok"], false);
    // net is enabled by its default, since the settings do not name it.
    EXPECT_EQ(net["enabled"], true);
    // Its own DLL in the patch-set folder, placed by hand, stands in its way.
    EXPECT_EQ(net["conflicts"], (json{"halden/Net.dll"}));
    ASSERT_EQ(net["options"].size(), 2u);
    // The on value of mode comes from comp_options over its default false. The stored zzz is not
    // one of the choices, so default_value b is shown.
    EXPECT_EQ(net["options"][0], (json{{"id", "mode"},
                                       {"name", "Mode"},
                                       {"group", "G"},
                                       {"on", true},
                                       {"choices", json{{{"value", "a"}, {"name", "A"}},
                                                        {{"value", "b"}, {"name", {{"en", "B"}}}}}},
                                       {"value", "b"}}));
    // Missing name and group show as null and missing choices as an empty list. With no choices
    // the stored value "a" is not shown.
    EXPECT_EQ(net["options"][1], (json{{"id", "fast"},
                                       {"name", nullptr},
                                       {"group", nullptr},
                                       {"on", true},
                                       {"choices", json::array()},
                                       {"value", ""}}));

    const json& hud = s["components"][1];
    // hud is switched off in the settings and has no order, which shows as null. Without games it
    // counts only for tevra mode, and without a record installed is empty.
    EXPECT_EQ(hud["enabled"], false);
    EXPECT_EQ(hud["order"], nullptr);
    EXPECT_EQ(hud["vanilla_ok"], false);
    EXPECT_EQ(hud["tevra_ok"], true);
    EXPECT_EQ(hud["installed"], "");
    // ../escape.dll would leave the game folder and hudfolder is a folder, so only old/hud.dll
    // counts, although all three exist.
    EXPECT_EQ(hud["conflicts"], (json{"old/hud.dll"}));
    EXPECT_EQ(hud["options"][0]["value"], "q");
    EXPECT_EQ(s["components"][2]["vanilla_ok"], true);
    EXPECT_EQ(s["components"][2]["tevra_ok"], true);

    // old_copies gathers the conflicting files found on disk across all add-ons.
    EXPECT_EQ(s["old_copies"], (json{"halden/Net.dll", "old/hud.dll"}));
    // The vanilla entry shows only name and description, and a null description stays null.
    EXPECT_EQ(s["vanilla"], (json{{"name", "Vanilla"}, {"description", nullptr}}));
    EXPECT_EQ(s["vanilla_offered"], true);
}

// Three files differ only in case. The one entry listed is the first spelling given, X/One.dll.
// VizuvErodi/VizuvErodi.dll is reported although no add-on names it.
TEST_F(StatusTest, OldCopiesAndVanillaPlacedFiles) {
    fs::path game = make_game();
    app->launcher_config.set(config_of(
        R"({"components": [{"id": "a", "conflicts": ["X/One.dll", "x/one.DLL"]},
                           {"id": "b", "conflicts": ["x/ONE.dll", "halden/LoadingRatings.dll"]}]})"));
    put_file(game / "X" / "One.dll", "1");
    put_file(game / "x" / "one.DLL", "1");
    put_file(game / "x" / "ONE.dll", "1");
    put_file(game / "VizuvErodi" / "VizuvErodi.dll", "v");
    put_file(game / "halden" / "LoadingRatings.dll", "r");
    EXPECT_EQ(status()["old_copies"],
              (json{"X/One.dll", "halden/LoadingRatings.dll", "VizuvErodi/VizuvErodi.dll"}));

    // Placed by a vanilla-mode add-on and unchanged: not an old copy.
    record(core::vanilla_component_target(game, "b"), "1", {"Tevra_DLLs/LoadingRatings.dll"});
    // The record reads the file at its mapped place, so a vanilla-mode Tevra_DLLs/ path lands in
    // halden/. Once the halden copy is recorded and unchanged, it is no longer listed.
    EXPECT_EQ(status()["old_copies"], (json{"X/One.dll", "VizuvErodi/VizuvErodi.dll"}));
}

TEST_F(StatusTest, ModeSync) {
    fs::path game = make_game();
    app->launcher_config.set(config_of(
        R"({"components": [{"id": "v-1", "version": "5", "default": true, "games": ["vanilla"]},
                           {"id": "m", "version": "1", "default": true}],
            "vanilla": {"loader": "L1"}})"));
    // Reads only the mode_sync flag from a fresh report.
    auto sync = [&] { return status()["mode_sync"].get<bool>(); };

    // Mod mode: only a vanilla loader in place asks for a sync.
    EXPECT_FALSE(sync());
    // A winmm.dll recorded as loader L1, the loader the config names, makes mod mode ask for a
    // sync.
    put_file(game / "winmm.dll", "loader");
    record(core::vloader_target(game), "L1", {"winmm.dll"});
    EXPECT_TRUE(sync());
    EXPECT_EQ(status()["game_mode"], "tevra");

    // Switching to vanilla mode with the loader in place.
    app->user_settings.lock()->game_mode = "vanilla";
    EXPECT_EQ(status()["game_mode"], "vanilla");
    // Vanilla mode: the wanted add-on is missing.
    EXPECT_TRUE(sync());
    // Recording the wanted v-1 with its file in place clears the sync.
    put_file(game / "halden" / "v.dll", "v");
    record(core::vanilla_component_target(game, "v-1"), "5", {"Tevra_DLLs/v.dll"});
    EXPECT_FALSE(sync());
    // A changed file of it.
    put_file(game / "halden" / "v.dll", "changed!");
    EXPECT_TRUE(sync());
    record(core::vanilla_component_target(game, "v-1"), "5", {"Tevra_DLLs/v.dll"});
    EXPECT_FALSE(sync());
    // An installed vanilla add-on no longer wanted.
    record(core::vanilla_component_target(game, "old"), "1", {});
    EXPECT_TRUE(sync());
    // Removing the unwanted add-on's state clears it again.
    core::remove_state(core::vanilla_component_target(game, "old"));
    EXPECT_FALSE(sync());
    // The loader state records another loader.
    record(core::vloader_target(game), "L0", {"winmm.dll"});
    EXPECT_TRUE(sync());
    // The loader record is back to L1, so the next check isolates the file change alone.
    record(core::vloader_target(game), "L1", {"winmm.dll"});
    // The loader file was replaced by another tool.
    put_file(game / "winmm.dll", "other");
    EXPECT_TRUE(sync());
}

TEST_F(StatusTest, GameFolderMembers) {
    fs::path game = make_game();
    // A RoomJoin.dll under Tevra_DLLs is what sets roomjoin_dll.
    put_file(game / "Tevra_DLLs" / "RoomJoin.dll", "r");
    record(core::patch_target(game), "2.0", {"DOW2.exe"}, "main");
    json s = status();
    EXPECT_EQ(s["game_dir"], game.string());
    EXPECT_EQ(s["game_found"], true);
    EXPECT_EQ(s["roomjoin_dll"], true);
    EXPECT_EQ(s["installed_version"], "2.0");
    // A new record of the same size is seen at once.
    record(core::patch_target(game), "2.1", {"DOW2.exe"}, "main");
    // The record is rewritten with only the version changed, and the next report reads 2.1.
    EXPECT_EQ(status()["installed_version"], "2.1");
    // Without a configuration the installed channel is not one to install.
    EXPECT_EQ(s["channel"], "");
    EXPECT_EQ(s["update_available"], false);
}

}  // namespace
}  // namespace tevra::app
