#include "app/runtime/window.h"

#include <gtest/gtest.h>

#include <thread>

#include "app/main/setup_hook.h"
#include "app/rooms/room_links.h"
#include "app/update/lan_sharing.h"
#include "tests/support/app_harness.h"

namespace tevra::app {
namespace {

// The harness owns the app and the fake shell, and app and shell are references into it. Members
// are initialised in declaration order, so harness must stay declared before the two references
// that read from it.
class WindowTest : public ::testing::Test {
protected:
    test::AppHarness harness;
    App& app = harness.app();
    test::FakeShell& shell = harness.shell();
};

// With a tray present, a close hides the window both at the default settings and with close_quits
// false. Only close_quits set to true turns the close into a quit.
TEST_F(WindowTest, CloseHidesUnlessCloseQuitsIsOn) {
    EXPECT_EQ(on_close_requested(app, true), CloseAction::HideToTray);
    app.user_settings.lock()->close_quits = false;
    EXPECT_EQ(on_close_requested(app, true), CloseAction::HideToTray);
    app.user_settings.lock()->close_quits = true;
    EXPECT_EQ(on_close_requested(app, true), CloseAction::Quit);
}

// With no tray (second argument false) the window could not be brought back, so a close quits
// whatever close_quits holds.
TEST_F(WindowTest, WithNoTrayToComeBackFromCloseQuits) {
    EXPECT_EQ(on_close_requested(app, false), CloseAction::Quit);
    app.user_settings.lock()->close_quits = false;
    EXPECT_EQ(on_close_requested(app, false), CloseAction::Quit);
}

// Sharing starts on and is switched off by lan_share false. A change to another key (lang) leaves
// it off, and a null value for lan_share turns it back on.
TEST_F(WindowTest, TheLanSharingSwitchFollowsTheSettingFromThePage) {
    EXPECT_TRUE(app.lan().sharing());
    ASSERT_TRUE(harness.call("set_setting", {{"key", "lan_share"}, {"value", false}}).ok());
    EXPECT_FALSE(app.lan().sharing());
    ASSERT_TRUE(harness.call("set_setting", {{"key", "lang"}, {"value", "de"}}).ok());
    EXPECT_FALSE(app.lan().sharing());
    ASSERT_TRUE(harness.call("set_setting", {{"key", "lan_share"}, {"value", nullptr}}).ok());
    EXPECT_TRUE(app.lan().sharing()) << "an unset lan_share counts as on";
}

// Only the "open" menu item and a left-button release show the window. An unknown menu id, a left
// press, and right or middle releases do nothing. "quit" exits once with code 0, and no exit is
// recorded before it.
TEST_F(WindowTest, TrayItemsAndClicks) {
    on_tray_menu_event(app, "other");
    EXPECT_EQ(shell.record().shown, 0);
    on_tray_menu_event(app, "open");
    EXPECT_EQ(shell.record().shown, 1);
    on_tray_icon_event(app, MouseButton::Left, ButtonState::Pressed);
    on_tray_icon_event(app, MouseButton::Right, ButtonState::Released);
    on_tray_icon_event(app, MouseButton::Middle, ButtonState::Released);
    EXPECT_EQ(shell.record().shown, 1);
    on_tray_icon_event(app, MouseButton::Left, ButtonState::Released);
    EXPECT_EQ(shell.record().shown, 2);
    EXPECT_TRUE(shell.record().exits.empty());
    on_tray_menu_event(app, "quit");
    EXPECT_EQ(shell.record().exits, std::vector<int>{0});
}

// wire_url_scheme must make exactly two start calls, register_url_scheme before start_links. The
// first is compared with this test's own thread id to prove it ran on the calling thread.
TEST_F(WindowTest, TheSchemeIsRegisteredBeforeTheStartLinkIsHandled) {
    wire_url_scheme(app);
    const auto calls = shell.record().start_calls;
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].first, "register_url_scheme");
    EXPECT_EQ(calls[1].first, "start_links");
    // Done in its place by the hook itself, not left to another thread to finish some time later.
    EXPECT_EQ(calls[0].second, std::this_thread::get_id());
}

TEST(CommandLineLink, OnlyASingleTevraUrlCounts) {
    struct Case {
        std::vector<std::string> argv;
        std::optional<std::string> link;
    };
    for (const Case& c : std::vector<Case>{
             {{"launcher", "tevra://join/5"}, "tevra://join/5"},
             {{"launcher", "TEVRA://JOIN/5"}, "tevra://JOIN/5"},
             {{"launcher", "tevra://join/5?name=A B"}, "tevra://join/5?name=A%20B"},
             {{"launcher"}, std::nullopt},
             {{"launcher", "tevra://join/5", "x"}, std::nullopt},
             {{"launcher", "https://example.org"}, std::nullopt},
             {{"launcher", "tevrax://join/5"}, std::nullopt},
             {{"launcher", "not a url"}, std::nullopt},
         }) {
        // Streaming argv.back() names the failing row; for the row with only the program name it
        // prints "launcher".
        EXPECT_EQ(link_from_command_line(c.argv), c.link) << c.argv.back();
    }
}

// Each of the three second starts shows the window, so shown reaches 3. Only the argv that carries
// a tevra link reaches the listener, as a one-element list; the bare start and the https one raise
// nothing.
TEST_F(WindowTest, ASecondStartRaisesItsLinkAndShowsTheWindow) {
    std::vector<std::vector<std::string>> raised;
    listen_opened_links(
        app, [&](App&, const std::vector<std::string>& urls) { raised.push_back(urls); });
    on_second_instance(app, {"launcher"}, "/");
    on_second_instance(app, {"launcher", "https://x.org"}, "/");
    on_second_instance(app, {"launcher", "tevra://join/7"}, "/");
    EXPECT_EQ(raised, (std::vector<std::vector<std::string>>{{"tevra://join/7"}}));
    EXPECT_EQ(shell.record().shown, 3);
}

// parse_room_link ignores case in the scheme and in "join", surrounding spaces and trailing
// slashes, but refuses an empty segment before the id, non-digits, zero, a missing id, any other
// verb and the 21-digit id with leading zeros. Ids stop at 9007199254740991: one more fails, as do
// 18446744073709551615 and 18446744073709551616. In the query, + and %20 become spaces, a lone %
// stays, a repeated key keeps its last value and game is lower-cased. The %0A byte is dropped and
// %FF is replaced by the bytes EF BF BD.
TEST(RoomLinks, Grammar) {
    struct Case {
        const char* link;
        std::optional<RoomLink> parsed;
    };
    const std::vector<Case> cases = {
        {"TEVRA://JOIN/123", RoomLink{123, "", ""}},
        {"  tevra://join/123// ", RoomLink{123, "", ""}},
        {"tevra://join//123", std::nullopt},
        {"tevra://join/12a", std::nullopt},
        {"tevra://join/0", std::nullopt},
        {"tevra://join/", std::nullopt},
        {"tevra://join", std::nullopt},
        {"tevra://part/1", std::nullopt},
        {"tevra://join/000000000000000000001", std::nullopt},
        // The page keeps ids as JavaScript numbers: above 2^53 - 1 they are not understood.
        {"tevra://join/9007199254740991", RoomLink{9007199254740991ull, "", ""}},
        {"tevra://join/9007199254740992", std::nullopt},
        {"tevra://join/18446744073709551615", std::nullopt},
        {"tevra://join/18446744073709551616", std::nullopt},
        {"tevra://join/52176?name=Evening+2v2&game=vanilla",
         RoomLink{52176, "Evening 2v2", "vanilla"}},
        {"tevra://join/1?name=Evening%202v2", RoomLink{1, "Evening 2v2", ""}},
        {"tevra://join/1?name=100%", RoomLink{1, "100%", ""}},
        {"tevra://join/1?name=a&name=b", RoomLink{1, "b", ""}},
        {"tevra://join/1?game=VANILLA", RoomLink{1, "", "vanilla"}},
        {"tevra://join/1?game=plain&game=tevra", RoomLink{1, "", "tevra"}},
        {"tevra://join/1?name=a%0Ab%C3%A9%FF", RoomLink{1, "ab\xC3\xA9\xEF\xBF\xBD", ""}},
        // Bidirectional formatting characters are dropped (here a right-to-left override that
        // would show "exe.gpj" as "jpg.exe"), whether encoded or sent as they are; letters of a
        // right-to-left script stay.
        {"tevra://join/1?name=%E2%80%AEexe.gpj", RoomLink{1, "exe.gpj", ""}},
        {"tevra://join/1?name=\xE2\x80\xAE"
         "exe.gpj",
         RoomLink{1, "exe.gpj", ""}},
        {"tevra://join/1?name=a%E2%80%8E%E2%80%8F%D8%9C%E2%80%AA%E2%80%AB%E2%80%AC%E2%80%AD"
         "%E2%81%A6%E2%81%A7%E2%81%A8%E2%81%A9b",
         RoomLink{1, "ab", ""}},
        {"tevra://join/1?name=%D7%A9%D7%9C%D7%95%D7%9D",
         RoomLink{1, "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", ""}},
    };
    // The link is streamed so a failing row names itself.
    for (const auto& c : cases) EXPECT_EQ(parse_room_link(c.link), c.parsed) << c.link;
    // clean_room_name cuts a long name to its first 64 characters: 80 x's give 64.
    EXPECT_EQ(clean_room_name(std::string(80, 'x')), std::string(64, 'x'));
}

// Walks a link through the whole path: nothing is pending at first, and on_deep_link_urls shows
// the window once before handling both links. Each understood link replaces the pending one, so
// take returns the second and then null. Links that are not understood leave the pending link
// alone and are only logged.
TEST_F(WindowTest, OpenedLinksAreLoggedKeptAnnouncedAndTakenOnce) {
    // Calls the page's room_link_take and unwraps its result; value() assumes the call succeeded.
    auto take = [&] { return harness.call("room_link_take").value(); };
    EXPECT_TRUE(take().is_null());
    on_deep_link_urls(app, {"tevra://join/5?name=First", "tevra://join/6?name=Second&game=tevra"});
    EXPECT_EQ(shell.record().shown, 1) << "shown once, before the links";
    handle_room_link(app, "tevra://leave/7");  // not understood: the pending link stays
    handle_room_link(app, "tevra://join/9007199254740992\n1 forged line");
    handle_room_link(app, "tevra://join/9007199254740993");
    handle_room_link(app,
                     "tevra://leave/8?name=\xE2\x80\xAE"
                     "exe.gpj");
    // The id is handed to the page as a string, not a JSON number.
    EXPECT_EQ(take(), (nlohmann::json{{"id", "6"}, {"name", "Second"}, {"game", "tevra"}}));
    EXPECT_TRUE(take().is_null());

    // events[0] is the first link; a link without game carries game as an empty string.
    auto events = shell.record().events;
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].first, "room_link");
    EXPECT_EQ(events[0].second, (nlohmann::json{{"id", "5"}, {"name", "First"}, {"game", ""}}));
    // Understood links are logged as "link to join room ID (name)", with ", game" added inside the
    // brackets when a game is given.
    std::string log = test::read_text(harness.data_dir() / "community.log");
    EXPECT_NE(log.find(" rooms: link to join room 5 (First)\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" rooms: link to join room 6 (Second, tevra)\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" rooms: link not understood: tevra://leave/7\n"), std::string::npos) << log;
    // The embedded newline is written as the four characters \x0A, so the injected "1 forged line"
    // stays inside the same log entry rather than starting a line of its own.
    EXPECT_NE(
        log.find(" rooms: link not understood: tevra://join/9007199254740992\\x0A1 forged line\n"),
        std::string::npos)
        << log;
    // The bidirectional override byte is stripped from the logged text of a refused link too.
    EXPECT_NE(log.find(" rooms: link not understood: tevra://leave/8?name=exe.gpj\n"),
              std::string::npos)
        << log;
    // Only this id, above the limit with nothing after it, gets the explanation appended. The
    // ...992 link above, which carries trailing text, is logged without it.
    EXPECT_NE(log.find(" rooms: link not understood: tevra://join/9007199254740993 (the room id is "
                       "above 9007199254740991)\n"),
              std::string::npos)
        << log;
}

}  // namespace
}  // namespace tevra::app
