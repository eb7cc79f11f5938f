// What the rooms take from the ladder, the game and the page: whole numbers written as floats
// count as whole numbers (a ticket's hero and time to live, a lobby id), a room from the page stays
// one line of the log, and a watch without a community host fails instead of handing the game an
// empty server.
#include <gtest/gtest.h>

#include "app/rooms/json_numbers.h"
#include "app/rooms/lroom_launch.h"
#include "tests/support/app_harness.h"

namespace tevra::app {
namespace {

using nlohmann::json;

// json_whole_number accepts integers and floats with no fraction that fit in int64. json_lobby_id
// does the same for uint64 and so refuses negatives. 1e300 fits neither, the uint64 maximum fits
// only the lobby id, and the int64 maximum fits both. Strings, null and booleans are refused by
// both.
TEST(RoomsNumbers, WholeNumbersWrittenAsFloatsCount) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> whole;
        std::optional<std::uint64_t> lobby;
    } cases[] = {
        {"1", 1, 1},
        {"1.0", 1, 1},
        {"120.0", 120, 120},
        {"52176.0", 52176, 52176},
        {"-1", -1, std::nullopt},
        {"-1.0", -1, std::nullopt},
        {"0.0", 0, 0},
        {"1.5", std::nullopt, std::nullopt},
        {"1e300", std::nullopt, std::nullopt},
        {"18446744073709551615", std::nullopt, 18446744073709551615ull},
        {"9223372036854775807", 9223372036854775807ll, 9223372036854775807ull},
        {"\"7\"", std::nullopt, std::nullopt},
        {"null", std::nullopt, std::nullopt},
        {"true", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const json v = json::parse(c.text);
        EXPECT_EQ(json_whole_number(v), c.whole) << c.text;
        EXPECT_EQ(json_lobby_id(v), c.lobby) << c.text;
    }
}

// room_order renames race_ui to race, lifts the opts keys into the order and takes the last
// argument off ttl: 120 - 10 = 110. Fractions make race and hero -1 and drop ttl, and a missing
// mode becomes "1v1".
TEST(RoomsNumbers, ATicketsFloatFieldsReachTheGame) {
    struct Case {
        const char* name;
        json ticket;
        json order;
    } cases[] = {
        {"integers",
         {{"room", "r1"}, {"mode", "2v2"}, {"race_ui", 3}, {"hero", 1}, {"ttl", 120}},
         {{"cmd", "room"},
          {"room", "r1"},
          {"mode", "2v2"},
          {"race", 3},
          {"hero", 1},
          {"ttl", 110}}},
        {"whole floats",
         {{"room", "r1"},
          {"mode", "2v2"},
          {"race_ui", 3.0},
          {"hero", 1.0},
          {"ttl", 120.0},
          {"opts", {{"win", 2.0}, {"vptk", 500}}}},
         {{"cmd", "room"},
          {"room", "r1"},
          {"mode", "2v2"},
          {"race", 3},
          {"hero", 1},
          {"ttl", 110},
          {"win", 2},
          {"vptk", 500}}},
        {"fractions are not whole",
         {{"room", "r1"}, {"race_ui", 3.5}, {"hero", 0.5}, {"ttl", 120.5}},
         {{"cmd", "room"}, {"room", "r1"}, {"mode", "1v1"}, {"race", -1}, {"hero", -1}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(room_order(c.ticket, "r1", 10), c.order) << c.name;
    }
}

TEST(RoomsInputs, ARoomFromThePageStaysOneLineOfTheLog) {
    test::AppHarness harness(test::closed_endpoints());
    // The room name carries a newline followed by text shaped like a log timestamp.
    auto told = harness.call("lroom_launch_cancel", {{"room", "r1\n12:00:00 forged line"}});
    ASSERT_TRUE(told.ok()) << told.error().message;
    const std::string log = test::read_text(harness.data_dir() / "community.log");
    // The newline is written as the two characters "\n", so the entry stays on one line.
    EXPECT_NE(log.find(" lroom r1\\n12:00:00 forged line: launch cancelled (0 game(s) told)\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("\n12:00:00 forged"), std::string::npos) << log;
}

TEST(RoomsInputs, AWatchWithoutACommunityHostFails) {
    Endpoints endpoints = test::closed_endpoints();
    endpoints.api_hosts.clear();
    test::AppHarness harness(endpoints);
    auto watch = harness.call("live_watch", {{"id", "m1"}});
    ASSERT_FALSE(watch.ok());
    // The call fails with a message instead of handing the game an empty server.
    EXPECT_EQ(watch.error().message, "the ladder server is not configured in this build");
}

}  // namespace
}  // namespace tevra::app
