// The log upload against the fake community service over fixture folders: a game folder in a
// Steam library with its Proton prefix, add-on logs, a crash dump and a link planted in the add-on
// folder pointing at a file outside. The exact header with the install summary, the upload and
// the line in the feedback thread, what is emptied and deleted afterwards (and that the link's
// target is untouched), the "+N new" sections of the next upload, and a failed upload or a running
// game losing and emptying nothing.
#include <gtest/gtest.h>

#include "app/community/feedback.h"
#include "app/community/log_upload.h"
#include "app/game/game_host.h"
#include "app/runtime/app.h"
#include "app/runtime/data_folder.h"
#include "core/update/state.h"
#include "platform/processes.h"
#include "tests/support/fake_community.h"
#include "tests/support/fake_community_feedback.h"
#include "tests/support/temp_dir.h"

namespace tevra::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using SysClock = std::chrono::system_clock;

// Fixture with a temporary home folder holding a Steam-library game folder, its Proton prefix,
// add-on logs, a crash dump and a planted link, served by a fake community service; gtest builds
// it anew for each test, so every test starts from these files.
class LogUploadTest : public ::testing::Test {
protected:
    // HOME and XDG_DATA_HOME point into the temp folder, so data_dir() and every path the upload
    // derives stay inside it; home_ is declared before the env guards, so it exists when they are
    // built.
    LogUploadTest()
        : home_env_("HOME", home_.path().string()),
          data_env_("XDG_DATA_HOME", (home_ / "data").string()) {
        fake_.add_routes(test::feedback_routes(desk_));
        hosts_ = fake_.start();
        // Every test runs with the messages route set to answer 500 at indexes 0 and 1.
        fake_.fail(0, "/ladder/api/c/msgs", 500);
        fake_.fail(1, "/ladder/api/c/msgs", 500);

        game_ = home_ / "library" / "steamapps" / "common" / "DOW2";
        data_ = data_dir();
        // The last argument is an age in hours: the six sent files get ages 1 to 6, matching the
        // order of their sections in the expected body, while 48-hour-old files only appear in the
        // folder listing.
        file(game_ / "DOW2.exe", "exe", 48);
        file(game_ / "Tevra_DLLs" / "RoomJoin.dll", "dll-bytes", 48);
        addon_log_ = file(game_ / "Tevra_DLLs" / "RoomJoin.log", "joined lobby\n", 1);
        secret_ = file(home_ / "outside" / "secret.log", "do not touch\n", 1);
        // The link inside the add-on folder points at a file outside it; the first test checks
        // that after the upload the link is still there and its target keeps its text.
        fs::create_symlink(secret_, game_ / "Tevra_DLLs" / "planted.log");
        file(game_ / "halden" / "patch.module", "m", 48);
        readme_ = file(game_ / "halden" / "readme.txt", "patch notes\n", 2);
        // The names here are lower case with spaces around them, yet the header still reports
        // RoomJoin.dll as injected.
        launchconfig_ =
            file(game_ / "Tevra.launchconfig", "InjectedFiles= roomjoin.dll , other.dll\n", 3);
        dump_ = file(game_ / "DOW2_crash.dmp", "MDMP", 4);
        community_log_ = file(data_ / "community.log", "first line of the launcher log..\n", 5);
        // The prefix copy under compatdata, beside the library's common folder, is collected as
        // the sixth file.
        prefix_copy_ = file(home_ / "library" / "steamapps" / "compatdata" / "56400" / "pfx" /
                                "drive_c" / "users" / "steamuser" / "Documents" / "My Games" /
                                "Dawn of War II - Retribution" / "warnings.txt",
                            "prefix copy\n", 6);
        // Installed state: patch 2.1 on main and roomjoin 1.1, shown in the header as "Tevra 2.1
        // (main)" and "installed 1.1" against the latest 1.2.
        EXPECT_TRUE(core::write_state(core::patch_target(game_), {"2.1", "main", {}}).ok());
        EXPECT_TRUE(
            core::write_state(core::component_target(game_, "roomjoin"), {"1.1", "", {}}).ok());

        // The built-in endpoints with the fake's hosts as API hosts and no mirrors.
        Endpoints e = Endpoints::built_in();
        e.api_hosts = hosts_;
        e.mirrors = {};
        Timings t;
        t.time_scale = 0.01;
        app_ = std::make_unique<App>(e, t);
        // The processes of a folder of the test's own: other programs named like the game on
        // this machine must not count.
        fs::create_directories(home_ / "proc");
        app_->game_host.processes = std::make_shared<platform::ProcFsProcessTable>(home_ / "proc");
        // hud is switched on in settings and roomjoin is on through default_, so both read ON in
        // the header.
        app_->user_settings.with([&](Settings& s) {
            s.game_dir = game_;
            s.components["hud"] = true;
        });
        core::LauncherConfig config;
        core::Component roomjoin;
        roomjoin.id = "roomjoin";
        roomjoin.version = "1.2";
        roomjoin.inject = "RoomJoin.dll";
        roomjoin.default_ = true;
        core::Component hud;
        hud.id = "hud";
        hud.version = "0.3";
        config.components = {roomjoin, hud};
        app_->launcher_config.set(config);
        // places_ tells collect_and_send_logs where to look; upload() stamps its now before each
        // call.
        places_.game_dir = game_;
        places_.data_dir = data_;
    }

    // Writes bytes under path, creating its folders, and sets the modification time age_hours
    // back; age 0 marks a log rewritten just before the next upload.
    fs::path file(const fs::path& path, const std::string& bytes, int age_hours) {
        fs::create_directories(path.parent_path());
        test::write_file(path, bytes);
        fs::last_write_time(path, std::chrono::file_clock::from_sys(SysClock::now() -
                                                                    std::chrono::hours(age_hours)));
        return path;
    }
    // Takes the request first, then stamps the time and collects; the test for a game started
    // mid-upload splits these steps to start the game in between.
    Result<std::string> upload(const std::string& who, std::optional<std::string> what = {}) {
        LogRequest request = make_log_request(*app_, who, what);
        places_.now = SysClock::now();
        return collect_and_send_logs(*app_, request, places_);
    }
    // Expected texts use log_path_text, the same path form the upload writes.
    std::string t(const fs::path& p) const { return log_path_text(p); }

    test::TempDir home_;
    test::ScopedEnv home_env_, data_env_;
    std::shared_ptr<test::FeedbackDesk> desk_ = std::make_shared<test::FeedbackDesk>();
    test::FakeCommunity fake_;
    std::vector<std::string> hosts_;
    fs::path game_, data_, addon_log_, secret_, readme_, launchconfig_, dump_, community_log_,
        prefix_copy_;
    std::unique_ptr<App> app_;
    LogPlaces places_;
};

TEST_F(LogUploadTest, HeaderSectionsThreadLineAndWhatIsClearedAfterwards) {
    auto answer = upload("Big Boss!");
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    // The answer is the upload's reference followed by the count of files sent, which matches the
    // six sections in the body below.
    EXPECT_EQ(*answer, "L-1 (6 files)");

    const auto uploads = fake_.requests_to("/stats/api/logs");
    ASSERT_EQ(uploads.size(), 1u);
    const std::string uid = feedback_uid(*app_);
    // "Big Boss!" is sent as "BigBoss": the space and the punctuation are dropped from who.
    EXPECT_EQ(uploads[0].query,
              (std::map<std::string, std::string>{{"uid", uid}, {"who", "BigBoss"}}));
    EXPECT_EQ(uploads[0].header("Content-Type"), "text/plain; charset=utf-8");
    // The header compares latest and installed versions, then lists the game folder, where
    // RoomJoin.dll is shown with its 9 bytes and DOW2.exe is not listed. Each file follows as a
    // "=== path (size) ===" section; the dump's section is base64.
    const std::string expected =
        "Tevra Launcher 1.4.26 · linux · Tevra 2.1 (main)\n"
        "add-ons:\n"
        "  roomjoin: ON (latest 1.2, installed 1.1, dll, injected)\n"
        "  hud: ON (latest 0.3, installed -)\n"
        "  game: tevra\n"
        "game: " +
        t(game_) +
        "\n"
        "halden: patch.module readme.txt\n"
        "Tevra_DLLs: RoomJoin.dll (9)\n"
        "\n"
        "=== " +
        t(addon_log_) +
        " (13 bytes) ===\njoined lobby\n\n\n"
        "=== " +
        t(readme_) +
        " (12 bytes) ===\npatch notes\n\n\n"
        "=== " +
        t(launchconfig_) +
        " (40 bytes) ===\nInjectedFiles= roomjoin.dll , other.dll\n\n\n"
        "=== " +
        t(dump_) +
        " (4 bytes, base64) ===\nTURNUA==\n\n"
        "=== " +
        t(community_log_) +
        " (33 bytes) ===\nfirst line of the launcher log..\n\n\n"
        "=== " +
        t(prefix_copy_) + " (12 bytes) ===\nprefix copy\n\n\n";
    EXPECT_EQ(uploads[0].body, expected);

    // The line in the player's thread, at the host that took the upload.
    const auto lines = fake_.requests_to("/ladder/api/fb/send");
    ASSERT_EQ(lines.size(), 1u);
    // The thread line must go to the same host that accepted the upload.
    EXPECT_EQ(lines[0].host, uploads[0].host);
    EXPECT_EQ(lines[0].json_body(), json({{"launcher", "1.4.26"},
                                          {"name", "BigBoss"},
                                          {"os", "linux"},
                                          {"tevra", "2.1"},
                                          {"text",
                                           "📋 Отправил логи · sent logs: L-1 (6 files). Ответ "
                                           "придёт сюда · the answer comes here."},
                                          {"uid", uid}}));

    // Afterwards: the add-on log emptied and its record reset, the dump gone, the link and its
    // target as they were.
    EXPECT_EQ(fs::file_size(addon_log_), 0u);
    // The dump is deleted once it is sent, while the emptied add-on log keeps existing.
    EXPECT_FALSE(fs::exists(dump_));
    EXPECT_TRUE(fs::is_symlink(game_ / "Tevra_DLLs" / "planted.log"));
    EXPECT_EQ(test::read_text(secret_), "do not touch\n");
    // log_sent.json keeps, per path, a size and a second string: the emptied add-on log is stored
    // as 0 with an empty string, the community log as 33, and the deleted dump has no entry.
    const json records = json::parse(test::read_text(data_ / "log_sent.json"));
    EXPECT_EQ(records,
              json({{t(addon_log_), {0, ""}},
                    {t(community_log_),
                     {33, "6669727374206c696e65206f6620746865206c61756e63686572206c6f672e2e"}}}));

    // The next upload: only what the logs gained, the emptied log from its new start.
    file(community_log_, "first line of the launcher log..\nsecond line\n", 0);
    file(addon_log_, "again\n", 0);
    // "nettest" switches the thread line to the connection-test text; the count falls to five
    // because the dump is gone.
    answer = upload("Big Boss!", "nettest");
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    const std::string second = desk_->uploads().back();
    EXPECT_NE(second.find("=== " + t(community_log_) + " (45 bytes, +12 new) ===\nsecond line\n\n"),
              std::string::npos);
    EXPECT_NE(second.find("=== " + t(addon_log_) + " (6 bytes) ===\nagain\n\n"), std::string::npos);
    EXPECT_EQ(second.find(t(dump_)), std::string::npos);
    EXPECT_EQ(
        fake_.requests_to("/ladder/api/fb/send").back().json_body()["text"],
        "📶 Отправил проверку связи и логи · sent the connection test and logs: L-2 (5 files). "
        "Ответ придёт сюда · the answer comes here.");
}

TEST_F(LogUploadTest, AFailedUploadLosesAndEmptiesNothing) {
    // A record stored beforehand must still be there byte for byte after the failure.
    test::write_file(data_ / "log_sent.json", R"({"kept":[1,"00"]})");
    // Both attempts fail: exactly two requests reach the route, the error quotes the last status,
    // 500, and no thread line is sent.
    fake_.fail(0, "/stats/api/logs", 503);
    fake_.fail(1, "/stats/api/logs", 500);
    auto answer = upload("anyone");
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().message.rfind("could not send logs: ", 0), 0u)
        << answer.error().message;
    EXPECT_NE(answer.error().message.find("500"), std::string::npos);
    EXPECT_EQ(fake_.requests_to("/stats/api/logs").size(), 2u);
    EXPECT_TRUE(fake_.requests_to("/ladder/api/fb/send").empty());
    EXPECT_EQ(test::read_text(data_ / "log_sent.json"), R"({"kept":[1,"00"]})");
    EXPECT_EQ(test::read_text(addon_log_), "joined lobby\n");
    EXPECT_TRUE(fs::exists(dump_));
}

TEST_F(LogUploadTest, WhileTheGameRunsRecordsAreStoredButNothingIsCleared) {
    // With the game marked running, the logs are sent and records are written, but nothing is
    // emptied or deleted.
    app_->game_running_state = true;
    // An answer without a reference is shown as "ok" in the result and as "?" in the thread line.
    desk_->set_upload_answer(json{{"ok", true}});  // no reference
    // An empty who is sent as "anon".
    auto answer = upload("");
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    EXPECT_EQ(*answer, "ok (6 files)");
    EXPECT_EQ(fake_.requests_to("/stats/api/logs").at(0).query.at("who"), "anon");
    EXPECT_NE(fake_.requests_to("/ladder/api/fb/send")
                  .at(0)
                  .json_body()["text"]
                  .get<std::string>()
                  .find(": ? (6 files)"),
              std::string::npos);
    EXPECT_EQ(test::read_text(addon_log_), "joined lobby\n");
    EXPECT_TRUE(fs::exists(dump_));
    const json records = json::parse(test::read_text(data_ / "log_sent.json"));
    // Nothing was emptied, so the records hold full sizes: 13 for the add-on log and 4 for the
    // dump.
    EXPECT_EQ(records[t(addon_log_)], json({13, "6a6f696e6564206c6f6262790a"}));
    EXPECT_EQ(records[t(dump_)], json({4, "dump"}));
}

TEST_F(LogUploadTest, AGameStartedDuringTheUploadStopsTheClearing) {
    LogRequest request = make_log_request(*app_, "who", std::nullopt);
    // The request is taken while no game process exists.
    ASSERT_FALSE(request.game_running);
    // The game starts after the request was taken, before the files would be cleared.
    file(home_ / "proc" / "4242" / "comm", "DOW2.exe", 0);
    // The explicit length of 18 keeps the NUL that ends the command line; a plain C string would
    // stop before it.
    file(home_ / "proc" / "4242" / "cmdline", std::string("C:\\Games\\DOW2.exe\0", 18), 0);
    places_.now = SysClock::now();
    auto answer = collect_and_send_logs(*app_, request, places_);
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    EXPECT_EQ(test::read_text(addon_log_), "joined lobby\n");
    EXPECT_TRUE(fs::exists(dump_));
}

TEST_F(LogUploadTest, SummaryWithoutAGameFolderOrAConfiguration) {
    Settings settings;
    // Without a game folder, no installed versions are shown, only "id: latest" per component;
    // without a configuration, only the game line remains.
    EXPECT_EQ(install_summary(app_->launcher_config.copy(), settings, std::nullopt),
              (std::vector<std::string>{"roomjoin: 1.2", "hud: 0.3", "game: tevra"}));
    EXPECT_EQ(install_summary(std::nullopt, settings, std::nullopt),
              std::vector<std::string>{"game: tevra"});
}

}  // namespace
}  // namespace tevra::app
