// The usage ping against loopback community hosts: the install id made once, one accepted ping a
// day with the day's pseudonym, nothing at all when the player switched it off, and the next host
// tried when one refuses.
#include <gtest/gtest.h>

#include "app/community/usage_ping.h"
#include "app/runtime/app.h"
#include "tests/support/manual_clock.h"
#include "tests/support/scripted_host.h"
#include "tests/support/temp_dir.h"

namespace tevra::app {
namespace {

std::string base_of(const test::ScriptedHost& host) { return "http://" + host.host(); }

class UsagePingTest : public ::testing::Test {
protected:
    UsagePingTest() : env_("XDG_DATA_HOME", (home_ / "data").string()) {
        first_.put("stats/api/ping", "{}");
        second_.put("stats/api/ping", "{}");
    }
    std::unique_ptr<App> make_app() {
        Endpoints e = Endpoints::built_in();
        e.mirrors = {};
        e.api_hosts = {base_of(first_), base_of(second_)};
        Timings t;
        t.time_scale = 0.01;
        return std::make_unique<App>(e, t);
    }
    std::uint64_t day() const { return clock_.unix_seconds() / 86400; }

    test::TempDir home_;
    test::ScopedEnv env_;
    test::ScriptedHost first_{"/"}, second_{"/"};
    test::ManualClock clock_{1'800'000'000};
};

TEST_F(UsagePingTest, OnePingADayWithTheDaysPseudonym) {
    auto app = make_app();
    EXPECT_EQ(usage_ping_attempt(*app, clock_), PingOutcome::Accepted);
    const Settings saved = load_settings();
    ASSERT_EQ(saved.ping_secret.size(), 64u);
    EXPECT_EQ(saved.ping_secret.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(saved.ping_day, day());
    const std::string expected =
        "stats/api/ping?h=" + ping_pseudonym(saved.ping_secret, day()) +
        "&os=linux&tevra=none&v=1.4.26";  // the fake lists the query sorted
    EXPECT_EQ(first_.requests(), std::vector<std::string>{expected});

    // Again the same day, also after a restart: no request.
    EXPECT_EQ(usage_ping_attempt(*app, clock_), PingOutcome::DoneToday);
    app = make_app();
    app->user_settings.set(load_settings());
    EXPECT_EQ(usage_ping_attempt(*app, clock_), PingOutcome::DoneToday);
    EXPECT_EQ(first_.requests().size(), 1u);

    // Past midnight UTC: the new day's pseudonym, the same install id.
    clock_.advance(86400);
    EXPECT_EQ(usage_ping_attempt(*app, clock_), PingOutcome::Accepted);
    ASSERT_EQ(first_.requests().size(), 2u);
    EXPECT_NE(first_.requests()[1], first_.requests()[0]);
    EXPECT_EQ(load_settings().ping_secret, saved.ping_secret);
}

TEST_F(UsagePingTest, SwitchedOffSendsNothingAndMakesNoId) {
    auto app = make_app();
    app->user_settings.with([](Settings& s) { s.usage_stats = false; });
    EXPECT_EQ(usage_ping_attempt(*app, clock_), PingOutcome::Off);
    EXPECT_TRUE(app->user_settings.copy().ping_secret.empty());
    EXPECT_TRUE(first_.requests().empty());
    EXPECT_TRUE(second_.requests().empty());
}

TEST_F(UsagePingTest, TheNextHostWhenOneRefusesAndNothingStoredWhenAllDo) {
    auto app = make_app();
    app->user_settings.with([](Settings& s) { s.ping_secret = std::string(63, 'a'); });
    first_.set_status_override(500);
    second_.set_status_override(503);
    EXPECT_EQ(usage_ping_attempt(*app, clock_), PingOutcome::NotAccepted);
    EXPECT_EQ(app->user_settings.copy().ping_day, 0u);
    // A hand-edited id of 63 digits was replaced before the ping.
    const std::string secret = app->user_settings.copy().ping_secret;
    EXPECT_EQ(secret.size(), 64u);
    EXPECT_NE(secret, std::string(63, 'a'));

    second_.set_status_override(0);
    EXPECT_EQ(usage_ping_attempt(*app, clock_), PingOutcome::Accepted);
    EXPECT_EQ(app->user_settings.copy().ping_day, day());
    EXPECT_EQ(first_.requests().size(), 2u);
    EXPECT_EQ(second_.requests().size(), 2u);
}

}  // namespace
}  // namespace tevra::app
