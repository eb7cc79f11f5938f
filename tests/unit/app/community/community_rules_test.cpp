// The pure rules of the community area: the reconnect delays, clock jumps, the watchdog, the
// relayed call names and queries, the device id, the sign-in status and which sign-in tokens are
// kept and sent.
#include <gtest/gtest.h>

#include "app/community/account_calls.h"
#include "app/community/community_client.h"
#include "app/community/community_stream.h"
#include "app/community/sign_in.h"
#include "app/runtime/settings.h"
#include "app/runtime/timings.h"
#include "tests/support/app_harness.h"

namespace tevra::app {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

TEST(CommunityStreamRules, ReconnectDelays) {
    Timings t;
    EXPECT_EQ(t.stream_backoff(0), 1000ms);
    EXPECT_EQ(t.stream_backoff(1), 2000ms);
    EXPECT_EQ(t.stream_backoff(2), 5000ms);
    EXPECT_EQ(t.stream_backoff(3), 10000ms);
    EXPECT_EQ(t.stream_backoff(4), 30000ms);
    EXPECT_EQ(t.stream_backoff(40), 30000ms);
    EXPECT_EQ(t.stream_full_wait(), 30000ms);
    t.time_scale = 0.01;
    EXPECT_EQ(t.stream_backoff(2), 50ms);
}

TEST(CommunityStreamRules, ClocksJumped) {
    const auto t0 = Steady::now();
    ClockReference ref{1000s, t0};
    // 15 s exactly is no jump; a bit more is, on either clock; the reference follows.
    EXPECT_EQ(clocks_jumped(ref, 1015s, t0 + 15s), std::nullopt);
    EXPECT_EQ(clocks_jumped(ref, 1015s + 16s, t0 + 16s), std::optional<std::uint64_t>(16));
    EXPECT_EQ(clocks_jumped(ref, 1031s + 100s, t0 + 17s), std::optional<std::uint64_t>(100));
    // A wall clock set back counts as no time; the monotonic one still can jump.
    EXPECT_EQ(clocks_jumped(ref, 10s, t0 + 18s), std::nullopt);
    EXPECT_EQ(clocks_jumped(ref, 10s, t0 + 60s), std::optional<std::uint64_t>(42));
}

TEST(CommunityStreamRules, WatchdogOncePerDownPeriod) {
    const auto t0 = Steady::now();
    StreamDownState down{t0, 0, false, false};
    EXPECT_EQ(stream_watchdog_text(down, t0 + 29s, 30s), std::nullopt);
    EXPECT_EQ(stream_watchdog_text(down, t0 + 30s, 30s),
              "stream: none for 30 s - the window polls the chat and Online until it is back");
    EXPECT_EQ(stream_watchdog_text(down, t0 + 90s, 30s), std::nullopt);
}

TEST(AccountCalls, AllowedNamesAndQueries) {
    struct Row {
        const char* path;
        bool allowed;
    } rows[] = {{"msgs?room=ru&limit=100", true},
                {"online?x", true},
                {"live", true},
                {"hello", true},
                {"say", true},
                {"me", true},
                {"Me", false},
                {"me ", false},
                {"mee", false},
                {"", false},
                {"../x", false},
                {"c/me", false}};
    for (const auto& r : rows) {
        EXPECT_EQ(is_allowed_api_call(api_call_name(r.path)), r.allowed) << r.path;
    }
    EXPECT_EQ(encode_page_query("room=ru&limit=100&before=5"), "room=ru&limit=100&before=5");
    EXPECT_EQ(encode_page_query("room=a b#c&&x"), "room=a%20b%23c&x");
    EXPECT_EQ(encode_page_query("room=%D1%80u"), "room=%D1%80u");
    EXPECT_EQ(encode_page_query("room=100%"), "room=100%25");
}

TEST(SignIn, DeviceIdAndStatus) {
    EXPECT_EQ(device_id_of(std::nullopt), "");
    EXPECT_EQ(device_id_of(std::string()), "");
    const std::string id = device_id_of(std::string("0123456789abcdef0123456789abcdef"));
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(id, device_id_of(std::string("0123456789abcdef0123456789abcdef")));
    EXPECT_NE(id, device_id_of(std::string("0123456789abcdef0123456789abcdee")));

    Settings s;
    s.c_token = "t";
    s.c_steam = "7656";
    s.c_name = "N";
    s.c_avatar = "A";
    EXPECT_EQ(
        community_status_of(s, true, core::SteamAccount{"765", "Local"}).dump(),
        R"({"avatar":"A","configured":true,"local_found":true,"local_name":"Local","name":"N","signed_in":true,"steam":"7656"})");
    EXPECT_EQ(
        community_status_of(Settings{}, false, std::nullopt).dump(),
        R"({"avatar":"","configured":false,"local_found":false,"local_name":"","name":"","signed_in":false,"steam":""})");
}

// The token goes into a request header as it is: one that could split the header, or that no
// header should carry, is refused when the service sends it and counts as signed out when an
// older run stored it.
TEST(SignIn, OnlyUsableTokensAreStoredAndSent) {
    const std::string longest(kMaxSignInTokenBytes, '~');
    const struct {
        const char* name;
        std::string token;
        const char* error;  // none: usable
    } cases[] = {
        {"service-made", "ftk1a2b3c4d5e6f", nullptr},
        {"every printable ASCII character", "!\"#%+/:;=?@[\\]^_`{|}~AZaz09", nullptr},
        {"at the length cap", longest, nullptr},
        {"empty", "", "the server sent no token"},
        {"CR LF adding a header", "T\r\nX-Injected: yes", "only printable ASCII"},
        {"a lone LF", "T\nX", "only printable ASCII"},
        {"NUL", std::string("T\0rest", 6), "only printable ASCII"},
        {"a space", "T X", "only printable ASCII"},
        {"a tab", "T\tX", "only printable ASCII"},
        {"DEL", "T\x7f", "only printable ASCII"},
        {"non-ASCII", "T\xc3\xa9", "only printable ASCII"},
        {"over the length cap", longest + "~", "longer than 4096 bytes"},
        {"5 MB", std::string(5u << 20, 'a'), "longer than 4096 bytes"},
    };
    test::AppHarness harness{test::closed_endpoints()};
    App& app = harness.app();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Status checked = check_sign_in_token(c.token);
        ASSERT_EQ(checked.ok(), c.error == nullptr);
        if (c.error != nullptr) {
            EXPECT_NE(checked.error().message.find(c.error), std::string::npos)
                << checked.error().message;
        }

        // An answer that carries it: stored only when usable; a refusal keeps the sign-in that
        // was there.
        app.user_settings.with([](Settings& s) { s.c_token = "before"; });
        auto stored = store_sign_in(app, {{"ok", true}, {"token", c.token}, {"steam", "7656"}});
        EXPECT_EQ(stored.ok(), c.error == nullptr);
        const std::string kept =
            app.user_settings.with([](const Settings& s) { return s.c_token; });
        EXPECT_EQ(kept, c.error == nullptr ? c.token : std::string("before"));

        // Stored by an older run: a bad one counts as signed out and goes nowhere.
        app.user_settings.with([&](Settings& s) { s.c_token = c.token; });
        EXPECT_EQ(stored_token(app), c.error == nullptr ? c.token : std::string());
        EXPECT_EQ(c_status_now(app)["signed_in"], c.error == nullptr);
    }
}

}  // namespace
}  // namespace tevra::app
