// The page commands of the window, the status report, the channels and the add-on switch,
// through the real command table.
#include "app/runtime/window.h"

#include <gtest/gtest.h>

#include "core/update/state.h"
#include "tests/support/app_harness.h"
#include "tests/support/busy_job.h"

namespace tevra::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Nothing here may reach outside: every server is a closed loopback port.
class PageCommandsTest : public ::testing::Test {
protected:
    // Forwards to the harness's real command table, with an empty JSON object when no arguments
    // are given.
    Answer call(std::string_view name, const json& args = json::object()) {
        return harness.call(name, args);
    }
    Settings saved() { return harness.saved_settings(); }

    // The references below are bound from harness while the fixture is built. Members start in the
    // order they are declared, so harness must stay declared first.
    test::AppHarness harness{test::closed_endpoints()};
    App& app = harness.app();
    test::FakeShell& shell = harness.shell();
    const fs::path& home = harness.home();
};

TEST_F(PageCommandsTest, OpenUrlOnlyWebAndSteamLinks) {
    struct Row {
        const char* url;
        bool handed_on;
    };
    for (Row r : {Row{"https://example.org/x", true}, Row{"http://", true},
                  Row{"steam://rungameid/56400", true}, Row{"HTTPS://example.org", false},
                  Row{"file:///etc/passwd", false}, Row{"", false}, Row{" https://a", false}}) {
        auto answer = call("open_url", {{"url", r.url}});
        if (r.handed_on) {
            ASSERT_TRUE(answer.ok()) << r.url;
            EXPECT_EQ(*answer, nullptr);
        } else {
            ASSERT_FALSE(answer.ok()) << r.url;
            EXPECT_EQ(answer.error().message, "unsupported link");
        }
    }
    // Only the accepted links reach the shell, in the order they were given.
    EXPECT_EQ(shell.record().opened, (std::vector<std::string>{"https://example.org/x", "http://",
                                                               "steam://rungameid/56400"}));
}

TEST_F(PageCommandsTest, FeedbackIdentity) {
    auto info = call("fb_info");
    ASSERT_TRUE(info.ok());
    std::string uid = (*info)["uid"];
    // The generated id is 36 lowercase hexadecimal characters; it is stored in the settings and
    // returned unchanged by later calls.
    EXPECT_EQ(uid.size(), 36u);
    EXPECT_EQ(uid.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ((*info)["name"], "");
    EXPECT_EQ((*info)["configured"], true);
    EXPECT_EQ(saved().fb_uid, uid);
    // Kept once made.
    EXPECT_EQ((*call("fb_info"))["uid"], uid);

    // Blanks at both ends are trimmed and the 60 'n's are cut to 48.
    ASSERT_TRUE(
        call("fb_set_name", {{"name", std::string(" \t") + std::string(60, 'n') + " "}}).ok());
    EXPECT_EQ(saved().fb_name, std::string(48, 'n'));
    // The escaped sequences at either end are trimmed just as plain spaces are, leaving only the
    // two middle characters.
    ASSERT_TRUE(call("fb_set_name", {{"name", "\xC2\xA0 Ж\xC3\xA9 \xE3\x80\x80"}}).ok());
    EXPECT_EQ((*call("fb_info"))["name"], "Ж\xC3\xA9");
    // A name made only of blanks is stored as empty.
    ASSERT_TRUE(call("fb_set_name", {{"name", "   "}}).ok());
    EXPECT_EQ(saved().fb_name, "");
    // 48 characters, not bytes.
    std::string wide;
    for (int i = 0; i < 50; ++i) wide += "Ж";
    ASSERT_TRUE(call("fb_set_name", {{"name", wide}}).ok());
    // Fifty two-byte characters are cut to 48 characters, which is 96 bytes.
    EXPECT_EQ(saved().fb_name.size(), 96u);
}

TEST_F(PageCommandsTest, ChannelAndComponentSwitches) {
    // An id the configuration does not list is still stored.
    ASSERT_TRUE(call("set_channel", {{"id", "nowhere"}}).ok());
    EXPECT_EQ(saved().channel, "nowhere");
    ASSERT_TRUE(call("set_component", {{"id", "net"}, {"on", false}}).ok());
    ASSERT_TRUE(call("set_component", {{"id", "net"}, {"on", true}}).ok());
    // Turning a component off and then on leaves one entry holding the last value.
    EXPECT_EQ(saved().components, (std::map<std::string, bool>{{"net", true}}));

    app.game_running_state = true;
    auto refused = call("set_component", {{"id", "net"}, {"on", false}});
    ASSERT_FALSE(refused.ok());
    // With the game running the switch is refused and the stored value stays true.
    EXPECT_EQ(refused.error().message, "the game is running: close it to change add-ons or update");
    EXPECT_EQ(saved().components.at("net"), true);
}

TEST_F(PageCommandsTest, SwitchToRecordsThePreviousChannel) {
    fs::path game = home / "game";
    fs::create_directories(game);
    test::write_file(game / "DOW2.exe", "x");
    app.launcher_config.set(*core::read_launcher_config(
        R"({"channels": [{"id": "main", "version": "1", "default": true}, {"id": "beta", "version": "2"}]})"));
    {
        auto s = app.user_settings.lock();
        s->game_dir = game;
        s->game_mode = "vanilla";
    }
    // While the game runs the settings are still written, then the update job refuses; so no
    // job starts in this test.
    app.game_running_state = true;
    // Nothing installed: the previous channel is never changed.
    auto answer = call("switch_to", {{"id", "beta"}});
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().message, "the game is running: close it to change add-ons or update");
    EXPECT_EQ(saved().prev_channel, std::nullopt);
    EXPECT_EQ(saved().channel, "beta");
    // The mode is cleared even though the update is refused afterwards.
    EXPECT_EQ(saved().game_mode, "");

    // Records an install on channel "beta". Switching to "beta" is then a switch to the channel in
    // effect, and switching to "main" records "beta" as the previous channel.
    ASSERT_TRUE(core::write_state(core::patch_target(game), core::State{"2", "beta", {}}).ok());
    (void)call("switch_to", {{"id", "beta"}});  // the channel in effect: unchanged
    EXPECT_EQ(saved().prev_channel, std::nullopt);
    (void)call("switch_to", {{"id", "main"}});
    EXPECT_EQ(saved().prev_channel, "beta");
    EXPECT_EQ(saved().channel, "main");

    test::BusyJob<core::UpdateProgress> updating(app.update_job);
    ASSERT_TRUE(updating.held());
    auto busy = call("switch_to", {{"id", "beta"}});
    ASSERT_FALSE(busy.ok());
    // The busy update is detected before the settings are written, unlike the running game above,
    // so the channel stays "main".
    EXPECT_EQ(busy.error().message, "already running");
    EXPECT_EQ(saved().channel, "main");
}

}  // namespace
}  // namespace tevra::app
