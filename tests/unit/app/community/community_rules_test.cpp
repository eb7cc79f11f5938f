// The pure rules of the community area: the reconnect delays, clock jumps, the watchdog, the
// relayed call names and queries, the device id and the sign-in status.
#include <gtest/gtest.h>

#include "app/community/account_calls.h"
#include "app/community/community_stream.h"
#include "app/community/sign_in.h"
#include "app/runtime/settings.h"
#include "app/runtime/timings.h"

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

}  // namespace
}  // namespace tevra::app
