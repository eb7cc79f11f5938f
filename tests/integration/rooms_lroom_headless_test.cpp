// Launcher rooms through two real tevra-headless programs, each with its own test game (a process
// named DOW2.exe serving the match-making pipe in that launcher's runtime folder), against the
// fake community service: a room created and joined, its start ticket, the launch into both games
// with the ladder told each game event in order, a cancel in the middle of a launch; the room
// list, the catalog and the live lobbies; the relay pings against a fake relay. Tests that start
// the test game carry "RealProcesses" in their names (ctest runs them alone).
#include <gtest/gtest.h>

#include <thread>

#include "tests/support/bridge_events.h"
#include "tests/support/fake_community.h"
#include "tests/support/fake_community_rooms.h"
#include "tests/support/fake_game_process.h"
#include "tests/support/fake_relay.h"
#include "tests/support/headless_runner.h"
#include "tests/support/headless_test.h"
#include "tests/support/temp_dir.h"

namespace tevra::headless_test {
namespace {

json endpoints_for(const std::vector<std::string>& api_hosts) {
    return test::closed_endpoints(api_hosts, 0.01);
}

// A launcher signed in with `token` (the fake ladder knows the player by it).
struct Launcher {
    Launcher(const std::string& token, const json& endpoints) {
        fs::create_directories(home.path() / "data" / "TevraLauncher");
        test::write_file(home.path() / "data" / "TevraLauncher" / "settings.json",
                         json{{"c_token", token}}.dump());
        runner = std::make_unique<test::HeadlessRunner>(kHeadless, home.path(), endpoints);
        headless = &runner->process();
        stream = &runner->events();
    }
    json call(const std::string& cmd, const json& args = json::object()) {
        return headless->invoke(cmd, args);
    }
    // The game events among `events` ("ev", or "ev:reason").
    static std::vector<std::string> game_events_in(const test::BridgeEvents::Events& events) {
        std::vector<std::string> out;
        for (const auto& [name, payload] : events) {
            if (name == "lroom_game")
                out.push_back(
                    payload.value("ev", "") +
                    (payload.contains("reason") ? ":" + payload["reason"].get<std::string>() : ""));
        }
        return out;
    }
    std::vector<std::string> game_events() { return game_events_in(stream->events()); }
    bool wait_game_event(const std::string& ev) {
        return stream->wait(
            [&](const test::BridgeEvents::Events& events) {
                auto got = game_events_in(events);
                return std::find(got.begin(), got.end(), ev) != got.end();
            },
            30s);
    }
    test::TempDir home;
    std::unique_ptr<test::HeadlessRunner> runner;
    // The runner's program and event stream.
    test::HeadlessProcess* headless = nullptr;
    test::BridgeEvents* stream = nullptr;
};

// The game events each launcher reported to the ladder, in order, by token.
std::map<std::string, std::vector<std::string>> ladder_reports(const test::FakeCommunity& fake) {
    std::map<std::string, std::vector<std::string>> out;
    for (const auto& r : fake.requests_to("/ladder/api/lroom/game")) {
        json b = r.json_body();
        out[b.value("token", "")].push_back(b["ev"].is_string() ? b["ev"].get<std::string>()
                                                                : "null");
    }
    return out;
}

TEST(LroomHeadless, LaunchIntoTwoGamesRealProcesses) {
    if (!fs::exists(test::FakeGame::binary())) GTEST_SKIP() << "the test game is not built";
    test::FakeCommunity fake(1);
    test::FakeRoomsLadder ladder;
    ladder.live_rooms = {
        {"rooms", json::array({{{"id", 52176}, {"name", "Evening"}, {"game", "tevra"}}})}};
    test::add_room_routes(fake, ladder);
    json endpoints = endpoints_for(fake.start());
    Launcher a("tok-a", endpoints), b("tok-b", endpoints);

    // The room: created by one, joined by the other.
    json created = a.call("lroom_api",
                          {{"verb", "create"}, {"body", {{"name", "A: 1v1"}, {"game", "tevra"}}}});
    ASSERT_EQ(created["value"]["ok"], true) << created;
    EXPECT_EQ(b.call("lroom_api", {{"verb", "join"},
                                   {"body", {{"id", "r1"}, {"token", "forged"}}}})["value"]["ok"],
              true);
    // The launcher puts the signed-in token in place of any the page sent.
    EXPECT_EQ(fake.requests_to("/ladder/api/lroom/join").back().json_body()["token"], "tok-b");
    EXPECT_EQ(a.call("lroom_api", {{"verb", "Create"}})["error"], "unknown call");
    json listed = a.call("lroom_list")["value"];
    EXPECT_EQ(listed["host"], fake.host(0));
    EXPECT_EQ(listed["rooms"][0]["players"], 2);
    EXPECT_EQ(a.call("lroom_list", {{"what", "catalog"}})["value"]["game"], "tevra");
    json live = b.call("rooms_live")["value"];
    EXPECT_EQ(live, (json{{"host", fake.host(0)}, {"rooms", ladder.live_rooms["rooms"]}}));

    // Each launcher's game: the order is taken and the match loads.
    json steps = json::array({
        {{"line", {{"ev", "accepted"}}}, {"echo", {"room"}}},
        {{"line", {{"ev", "army"}}}},
        {{"line", {{"ev", "searching"}, {"room", "other"}}}},  // another room: not told
        {{"line", {{"ev", "status"}}}},
        {{"line", {{"ev", "searching"}}}},
        {{"line", {{"ev", "matched"}}}, {"echo", {"room"}}},
        {{"line", {{"ev", "loading"}}}, {"echo", {"room"}}},
    });
    json script = {{"pipes", {{"TevraMMFind", {{"on", {{"room", steps}}}}}}}};
    test::FakeGame game_a(a.home.path(), script, {"-modname", "Tevra"});
    test::FakeGame game_b(b.home.path(), script, {"-modname", "Tevra"});
    ASSERT_TRUE(game_a.wait_serving("TevraMMFind", 20s));
    ASSERT_TRUE(game_b.wait_serving("TevraMMFind", 20s));
    // Each launcher reaches only its own game's pipe.
    EXPECT_EQ(a.call("lroom_probe")["value"]["games"].size(), 1u);

    for (Launcher* l : {&a, &b}) {
        json ticket = l->call("lroom_api", {{"verb", "ticket"}})["value"]["ticket"];
        ASSERT_EQ(ticket["room"], "r1");
        EXPECT_EQ(l->call("lroom_launch", {{"ticket", ticket}, {"wait", 5}})["value"],
                  (json{{"started", true}}));
    }
    ASSERT_TRUE(a.wait_game_event("loading"));
    ASSERT_TRUE(b.wait_game_event("loading"));
    const std::vector<std::string> expected{"accepted", "army", "searching", "matched", "loading"};
    EXPECT_EQ(a.game_events(), expected);
    EXPECT_EQ(b.game_events(), expected);
    // The order the game got: the ticket's numbers, its whole options and what is left of its ttl.
    bool ordered = false;
    for (const auto& r : game_a.received()) {
        json got = r["got"];
        if (got.value("cmd", "") != "room") continue;
        ordered = true;
        EXPECT_EQ(got["room"], "r1");
        EXPECT_EQ(got["race"], 2);
        EXPECT_EQ(got["hero"], 1);
        EXPECT_EQ(got["win"], 1);
        EXPECT_FALSE(got.contains("vptk"));
        EXPECT_GE(got["ttl"].get<int>(), 110);
    }
    EXPECT_TRUE(ordered);
    // The ladder hears each launcher's events in order once its reports are in.
    const auto all_in = [&] {
        auto got = ladder_reports(fake);
        return got["tok-a"].size() >= expected.size() && got["tok-b"].size() >= expected.size();
    };
    for (int i = 0; i < 200 && !all_in(); ++i) std::this_thread::sleep_for(50ms);
    auto reports = ladder_reports(fake);
    EXPECT_EQ(reports["tok-a"], expected);
    EXPECT_EQ(reports["tok-b"], expected);

    // A launch called off while the game searches: both the thread and the command tell the game.
    game_a.end();
    json accepting = {
        {"pipes",
         {{"TevraMMFind", {{"on", {{"room", json::array({{{"line", {{"ev", "accepted"}}}}})}}}}}}}};
    test::FakeGame slow(a.home.path(), accepting, {"-modname", "Tevra"}, "slow");
    ASSERT_TRUE(slow.wait_serving("TevraMMFind", 20s));
    std::size_t before = a.game_events().size();
    json ticket = a.call("lroom_api", {{"verb", "ticket"}})["value"]["ticket"];
    a.call("lroom_launch", {{"ticket", ticket}, {"wait", 5}});
    ASSERT_TRUE(a.stream->wait(
        [&](const test::BridgeEvents::Events& events) {
            return Launcher::game_events_in(events).size() > before;
        },
        30s));
    EXPECT_EQ(a.call("lroom_launch_cancel", {{"room", "r1"}})["value"], (json{{"told", 1}}));
    EXPECT_TRUE(slow.wait_received("TevraMMFind", {{"cmd", "cancel"}, {"room", "r1"}}, 10s));
    std::this_thread::sleep_for(1s);
    auto after = a.game_events();
    EXPECT_EQ(std::vector<std::string>(after.begin() + static_cast<long>(before), after.end()),
              std::vector<std::string>{"accepted"});
    EXPECT_EQ(a.call("lroom_launch", {{"ticket", {{"room", "R1"}}}})["error"], "no room");
}

TEST(LroomHeadless, PingsAgainstAFakeRelayAndASilentOne) {
    test::FakeRelayOptions options;
    options.address = "127.0.0.2";
    test::FakeRelay relay(options);
    test::FakeCommunity fake(1);
    // The program's own answer windows (1.5 s), not scaled ones: a loaded machine may hold a
    // loopback answer back for longer than a scaled window, and the count of burst answers below
    // must not depend on it. Only the silent node waits its windows out (three pings, about 5 s).
    json endpoints = test::closed_endpoints(fake.start(), 1.0);
    endpoints["relay_nodes"] = json::array(
        {{{"ip", "127.0.0.2"}, {"name", "Poland"}}, {{"ip", "127.0.0.3"}, {"name", "Germany"}}});
    endpoints["relay_port"] = relay.port();
    Launcher a("tok-a", endpoints);
    // Two at once share one measurement.
    json first, second;
    std::thread other([&] { second = a.call("lroom_pings"); });
    first = a.call("lroom_pings");
    other.join();
    ASSERT_EQ(first["ok"], true) << first;
    EXPECT_EQ(first, second);
    json value = first["value"];
    EXPECT_GE(value["pings"]["127.0.0.2"].get<int>(), 0);
    EXPECT_EQ(value["pings"]["127.0.0.3"], -1);
    EXPECT_EQ(value["raw"]["127.0.0.2"]["ok"], true);
    EXPECT_EQ(value["raw"]["127.0.0.2"]["got"], 40);
    EXPECT_EQ(value["raw"]["127.0.0.2"]["name"], "Poland");
    EXPECT_EQ(value["raw"]["127.0.0.3"],
              (json{{"ms", nullptr}, {"got", 0}, {"ok", false}, {"name", "Germany"}}));
    std::string log = test::read_text(a.home.path() / "data" / "TevraLauncher" / "community.log");
    EXPECT_NE(log.find("127.0.0.3 null (no stream)"), std::string::npos) << log;
}

}  // namespace
}  // namespace tevra::headless_test
