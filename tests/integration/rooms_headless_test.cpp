// The room features through the real tevra-headless with the test game (a process named
// DOW2.exe serving the game's pipes): room join (to the lobby, cancel, wrong game, a busy single
// pipe, no answer), live watch (to its end, no answer), and room links handed over by a second
// start. Tests that start the test game carry "RealProcesses" in their names: ctest runs them
// alone, since every launcher on the machine sees the game's process.
#include <gtest/gtest.h>

#include <thread>

#include "platform/processes.h"
#include "tests/support/bridge_events.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_game_process.h"
#include "tests/support/headless_process.h"
#include "tests/support/headless_test.h"
#include "tests/support/temp_dir.h"

namespace tevra::headless_test {
namespace {

const std::string kApiHost = "http://127.0.0.1:9";

json test_endpoints() {
    // 180 s without an answer become 1.8 s; a look for the game every 20 ms.
    return test::closed_endpoints({kApiHost}, 0.01);
}

// Game processes on this machine that are not ours (another test's, or a real game).
bool foreign_game_running(const std::vector<std::uint32_t>& ours) {
    auto snapshot = platform::ProcFsProcessTable().snapshot();
    if (!snapshot) return false;
    for (const auto& p : *snapshot) {
        std::string n = p.name;
        for (char& c : n) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
        bool ours_too = std::find(ours.begin(), ours.end(), p.pid) != ours.end();
        if ((n == "dow2.exe" || n == "tevra.exe") && !ours_too) return true;
    }
    return false;
}

std::vector<json> events_named(const test::BridgeEvents::Events& events, const std::string& name) {
    std::vector<json> out;
    for (const auto& [n, payload] : events) {
        if (n == name) out.push_back(payload);
    }
    return out;
}

// Waits until an event `name` whose "ev" is `ev` (and "reason" is `reason`, when given) came.
// Only events after the first `from` of that name count.
bool wait_event(test::BridgeEvents& stream, const std::string& name, const std::string& ev,
                const std::string& reason = "", std::size_t from = 0) {
    return stream.wait(
        [&](const auto& events) {
            auto named = events_named(events, name);
            for (std::size_t i = from; i < named.size(); ++i) {
                const json& e = named[i];
                if (e.value("ev", "") == ev && (reason.empty() || e.value("reason", "") == reason))
                    return true;
            }
            return false;
        },
        30s);
}

std::vector<std::string> evs(const std::vector<json>& events) {
    std::vector<std::string> out;
    for (const auto& e : events)
        out.push_back(e.value("ev", "") +
                      (e.contains("reason") ? ":" + e["reason"].get<std::string>() : ""));
    return out;
}

const json kJoinSteps = json::array({
    {{"line", {{"ev", "accepted"}}}, {"echo", {"room"}}},
    {{"line", {{"ev", "joining"}, {"room", 999}}}},  // another lobby: not this join's
    {{"line", {{"ev", "walking"}}}},
    {{"line", {{"ev", "in_lobby"}}}, {"echo", {"room"}}},
});

class RoomsHeadless : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(test::FakeGame::binary())) GTEST_SKIP() << "the test game is not built";
        for (int i = 0; i < 300 && foreign_game_running({}); ++i)
            std::this_thread::sleep_for(100ms);
        if (foreign_game_running({})) GTEST_SKIP() << "another game process keeps running";
        headless_ =
            std::make_unique<test::HeadlessProcess>(kHeadless, home_.path(), test_endpoints());
        stream_ = std::make_unique<test::BridgeEvents>(headless_->port(), headless_->token());
        ASSERT_TRUE(stream_->wait_open(30s));
    }
    json invoke(const std::string& cmd, const json& args = json::object()) {
        return headless_->invoke(cmd, args);
    }
    std::vector<json> events(const std::string& name) {
        return events_named(stream_->events(), name);
    }

    test::TempDir home_;
    std::unique_ptr<test::HeadlessProcess> headless_;
    std::unique_ptr<test::BridgeEvents> stream_;
};

TEST_F(RoomsHeadless, RoomJoinRealProcesses) {
    // No game at all: after one look, "no_game" without "waiting_game".
    EXPECT_EQ(invoke("room_join", {{"id", 7}, {"name", "x"}}),
              (json{{"ok", true}, {"value", {{"started", true}}}}));
    ASSERT_TRUE(wait_event(*stream_, "room_join", "failed", "no_game"));
    EXPECT_EQ(invoke("room_join", {{"id", 0}, {"name", "x"}})["error"], "no room id");
    EXPECT_EQ(invoke("room_join", {{"id", -1}, {"name", "x"}})["ok"], false);

    {
        SCOPED_TRACE("a mod game walks into the lobby");
        test::FakeGame game(home_.path(),
                            {{"pipes", {{"TevraRoomJoin", {{"on", {{"join", kJoinSteps}}}}}}}},
                            {"-modname", "Tevra"});
        ASSERT_TRUE(game.wait_serving("TevraRoomJoin", 20s));
        json probe = invoke("room_join_probe")["value"];
        EXPECT_EQ(probe["running"], true);
        EXPECT_EQ(probe["supported"], true);
        EXPECT_EQ(probe["running_kind"], "tevra");
        ASSERT_EQ(probe["games"].size(), 1u);
        EXPECT_EQ(probe["games"][0]["pid"], game.pid());
        EXPECT_EQ(probe["games"][0]["kind"], "tevra");
        EXPECT_EQ(probe["games"][0]["status"], (json{{"ev", "status"}, {"screen", "main"}}));

        std::size_t before = events("room_join").size();
        invoke("room_join", {{"id", 52176}, {"name", "Evening\t2v2"}, {"wait", 5}});
        ASSERT_TRUE(wait_event(*stream_, "room_join", "in_lobby"));
        auto got = events("room_join");
        got.erase(got.begin(), got.begin() + static_cast<long>(before));
        EXPECT_EQ(evs(got), (std::vector<std::string>{"accepted", "walking", "in_lobby"}));
        EXPECT_EQ(got.back(), (json{{"ev", "in_lobby"}, {"room", 52176}, {"pid", game.pid()}}));
        EXPECT_TRUE(game.wait_received(
            "TevraRoomJoin", {{"cmd", "join"}, {"room", 52176}, {"name", "Evening2v2"}}, 5s));

        // A lobby of the plain game: only the mod answers.
        invoke("room_join", {{"id", 8}, {"name", "v"}, {"game", "vanilla"}});
        ASSERT_TRUE(wait_event(*stream_, "room_join", "failed", "wrong_game"));
    }
    {
        SCOPED_TRACE("a cancel reaches a game that serves one client at a time");
        json steps = json::array({{{"line", {{"ev", "accepted"}}}, {"echo", {"room"}}}});
        json cancelled = json::array(
            {{{"line", {{"ev", "failed"}, {"reason", "cancelled"}}}, {"echo", {"room"}}}});
        test::FakeGame game(
            home_.path(),
            {{"pipes",
              {{"TevraRoomJoin",
                {{"single", true}, {"on", {{"join", steps}, {"cancel", cancelled}}}}}}}},
            {"-modname", "Tevra"}, "single");
        ASSERT_TRUE(game.wait_serving("TevraRoomJoin", 20s));
        std::size_t before = events("room_join").size();
        invoke("room_join", {{"id", 31}, {"name", "c"}, {"wait", 5}});
        ASSERT_TRUE(wait_event(*stream_, "room_join", "accepted", "", before));
        // The join holds the game's only pipe: the command's own connection is refused ...
        EXPECT_EQ(invoke("room_join_cancel")["value"], (json{{"told", 0}}));
        // ... and the join thread tells the game on its connection.
        EXPECT_TRUE(game.wait_received("TevraRoomJoin", {{"cmd", "cancel"}, {"room", 31}}, 10s));
        std::this_thread::sleep_for(500ms);
        for (const auto& e : events("room_join"))
            EXPECT_NE(e.value("reason", ""), "cancelled") << e;
    }
    {
        SCOPED_TRACE("the game takes the request and says nothing more");
        test::FakeGame game(home_.path(),
                            {{"pipes", {{"TevraRoomJoin", {{"on", {{"join", json::array()}}}}}}}},
                            {"-modname", "Tevra"}, "silent");
        ASSERT_TRUE(game.wait_serving("TevraRoomJoin", 20s));
        invoke("room_join", {{"id", 41}, {"name", "s"}});
        ASSERT_TRUE(wait_event(*stream_, "room_join", "failed", "no_answer"));
        EXPECT_EQ(events("room_join").back(),
                  (json{{"ev", "failed"}, {"room", 41}, {"reason", "no_answer"}, {"text", ""}}));
    }
    {
        SCOPED_TRACE("a game process without the add-on");
        test::FakeGame game(home_.path(), {{"pipes", json::object()}}, {"-modname", "Tevra"},
                            "bare");
        std::this_thread::sleep_for(300ms);
        invoke("room_join", {{"id", 51}, {"name", "n"}});
        ASSERT_TRUE(wait_event(*stream_, "room_join", "failed", "no_pipe"));
    }
    std::string log = test::read_text(home_.path() / "data" / "TevraLauncher" / "community.log");
    EXPECT_NE(
        log.find("rooms: join room 52176 (Evening2v2, tevra), waiting up to 5 s for the game"),
        std::string::npos)
        << log;
    EXPECT_NE(log.find("rooms: join of room 31 cancelled (0 game(s) told)"), std::string::npos)
        << log;
}

TEST_F(RoomsHeadless, LiveWatchRealProcesses) {
    EXPECT_EQ(invoke("live_watch", {{"id", "a.b"}})["error"], "no match");
    EXPECT_EQ(invoke("live_watch", {{"id", "m1"}, {"base", "http://127.0.0.1.example"}})["error"],
              "bad server");
    EXPECT_EQ(invoke("live_watch", {{"id", "m1"}, {"base", kApiHost + "/x"}})["error"],
              "bad server");
    // No game: "no_game" at once.
    invoke("live_watch", {{"id", "m1"}});
    ASSERT_TRUE(wait_event(*stream_, "live_watch", "failed", "no_game"));
    {
        SCOPED_TRACE("a watch to its end");
        json steps = json::array({
            {{"line", {{"ev", "fetching"}}}, {"echo", {"match"}}},
            {{"line", {{"ev", "accepted"}, {"match", "another"}}}},
            {{"line", {{"ev", "status"}}}},
            {{"line", {{"ev", "starting"}}}},
            {{"line", {{"ev", "playing"}}}, {"echo", {"match"}}},
        });
        test::FakeGame game(home_.path(),
                            {{"pipes", {{"TevraLiveReplay", {{"on", {{"watch", steps}}}}}}}},
                            {"-modname", "Tevra"});
        ASSERT_TRUE(game.wait_serving("TevraLiveReplay", 20s));
        EXPECT_EQ(invoke("live_watch_probe")["value"]["games"].size(), 1u);
        std::size_t before = events("live_watch").size();
        invoke("live_watch", {{"id", "Match_2-x"}, {"base", kApiHost}, {"wait", 5}});
        ASSERT_TRUE(wait_event(*stream_, "live_watch", "playing"));
        auto got = events("live_watch");
        got.erase(got.begin(), got.begin() + static_cast<long>(before));
        EXPECT_EQ(evs(got), (std::vector<std::string>{"fetching", "starting", "playing"}));
        EXPECT_TRUE(game.wait_received(
            "TevraLiveReplay", {{"cmd", "watch"}, {"match", "Match_2-x"}, {"base", kApiHost}}, 5s));
    }
    {
        SCOPED_TRACE("the game never says more: it is stopped before the page hears no_answer");
        test::FakeGame game(
            home_.path(), {{"pipes", {{"TevraLiveReplay", {{"on", {{"watch", json::array()}}}}}}}},
            {"-modname", "Tevra"}, "silent");
        ASSERT_TRUE(game.wait_serving("TevraLiveReplay", 20s));
        invoke("live_watch", {{"id", "m2"}});
        ASSERT_TRUE(wait_event(*stream_, "live_watch", "failed", "no_answer"));
        EXPECT_TRUE(game.wait_received("TevraLiveReplay", {{"cmd", "stop"}}, 5s));
    }
}

TEST(RoomLinksHeadless, ASecondStartHandsItsLinkOverAndThePageTakesItOnce) {
    test::TempDir home;
    test::HeadlessProcess headless(kHeadless, home.path(), test_endpoints(), {},
                                   {"--single-instance"});
    test::BridgeEvents stream(headless.port(), headless.token());
    ASSERT_TRUE(stream.wait_open(30s));
    test::ChildProcess second(
        {kHeadless.string(), "--endpoints", (home / "endpoints.json").string(), "--single-instance",
         "tevra://join/52176?name=Evening+2v2&game=vanilla"},
        {{"HOME", home.path().string()},
         {"XDG_DATA_HOME", (home / "data").string()},
         {"XDG_CONFIG_HOME", (home / "config").string()},
         {"XDG_RUNTIME_DIR", (home / "run").string()}});
    EXPECT_EQ(second.wait_exit(30s), 0);
    ASSERT_TRUE(
        stream.wait([](const auto& e) { return !events_named(e, "room_link").empty(); }, 30s));
    EXPECT_EQ(headless.invoke("room_link_take")["value"],
              (json{{"id", "52176"}, {"name", "Evening 2v2"}, {"game", "vanilla"}}));
    EXPECT_TRUE(headless.invoke("room_link_take")["value"].is_null());
}

// Hostile or broken games behind the room features' pipes: garbage before the greeting and
// between the answers, answers of the wrong shape, a game that takes the connection and never
// writes, one that closes in the middle of a line, one that floods bad lines. A good line behind
// the garbage still counts; otherwise the feature ends with its failure word, in time.
namespace hostile {

// What a broken add-on may write: bytes that are not UTF-8, thousands of lines that are not
// JSON, nesting far too deep, a success line that is not UTF-8 (never taken), a line longer than
// the reader keeps (ended by its line feed, so what follows is read again).
json garbage() {
    return json::array({
        {{"hex", "fffe00c328a0e2820a"}, {"repeat", 50}},
        {{"text", "not json {\n"}, {"repeat", 3000}},
        {{"text", "["}, {"repeat", 100000}},
        {{"text", "]"}, {"repeat", 100000}},
        {{"text", "\n"}},
        {{"text", R"({"ev":"in_lobby","ev2":"playing","n":")"}},
        {{"hex", "ff22"}},
        {{"text", "}\n"}},
        {{"text", "x"}, {"repeat", 300000}},
        {{"text", "\n"}},
    });
}

// Steps joined in order: a list of steps is spliced in, a single step appended.
json steps_of(std::initializer_list<json> parts) {
    json steps = json::array();
    for (const json& part : parts) {
        if (part.is_array()) {
            for (const auto& s : part) steps.push_back(s);
        } else {
            steps.push_back(part);
        }
    }
    return steps;
}

json text_line(const std::string& text) { return {{"text", text + "\n"}}; }

// A line the game writes in answer, with the named keys copied from the command.
json echo_line(json object, json echo = json::array()) {
    return json{{"line", std::move(object)}, {"echo", std::move(echo)}};
}

// A pipe that writes garbage before its greeting and around both of its answers to `command`,
// each answer echoing the command's `key`.
json garbage_around(const std::string& command, json first, json second, const std::string& key) {
    return {{"before", garbage()},
            {"on",
             {{command, steps_of({garbage(), echo_line(std::move(first), {key}), garbage(),
                                  echo_line(std::move(second), {key})})}}}};
}

struct GameCase {
    std::string name;
    json pipe;  // the script of the feature's pipe
    std::uint64_t wait = 5;
    // The feature's events, in order, without the `pid` the launcher adds.
    std::vector<json> events;
};

}  // namespace hostile

class HostileGamesHeadless : public RoomsHeadless {
protected:
    // Starts the game with `c.pipe` on `base`, calls `command`, waits for as many `event`s as
    // expected and a little more, and compares them. A `pid` in an event must be the game's.
    void play(const hostile::GameCase& c, const std::string& base, const std::string& command,
              const json& args, const std::string& event) {
        SCOPED_TRACE(c.name);
        test::FakeGame game(home_.path(), {{"pipes", {{base, c.pipe}}}}, {"-modname", "Tevra"},
                            "hostile-" + std::to_string(++started_));
        ASSERT_TRUE(game.wait_serving(base, 20s));
        std::size_t before = events(event).size();
        EXPECT_EQ(invoke(command, args)["ok"], true);
        stream_->wait(
            [&](const auto& all) {
                return events_named(all, event).size() >= before + c.events.size();
            },
            30s);
        // A feature that went on after its last word would tell the page more by now.
        std::this_thread::sleep_for(400ms);
        auto got = events(event);
        got.erase(got.begin(), got.begin() + static_cast<long>(before));
        for (json& e : got) {
            if (e.is_object() && e.contains("pid")) {
                EXPECT_EQ(e["pid"], game.pid()) << e;
                e.erase("pid");
            }
        }
        EXPECT_EQ(json(got), json(c.events));
    }

    int started_ = 0;
};

TEST_F(HostileGamesHeadless, RoomJoinRealProcesses) {
    using namespace hostile;
    const std::vector<GameCase> cases = {
        {"garbage before the greeting and between the answers",
         garbage_around("join", {{"ev", "accepted"}}, {{"ev", "in_lobby"}}, "room"),
         5,
         {{{"ev", "accepted"}, {"room", 61}}, {{"ev", "in_lobby"}, {"room", 61}}}},
        {"answers of the wrong shape",
         {{"on",
           {{"join",
             {text_line("42"), text_line(R"("in_lobby")"), text_line(R"(["in_lobby"])"),
              text_line("null"), text_line(R"({"ev":5})"), text_line(R"({"ev":["in_lobby"]})"),
              // another lobby's success, its id written as a decimal fraction
              text_line(R"({"ev":"in_lobby","room":999.0})"),
              text_line(R"({"ev":"joining","room":"abc"})"),
              text_line(R"({"ev":"failed","reason":7})"),
              // after a final failure the join is over
              text_line(R"({"ev":"in_lobby"})")}}}}},
         5,
         {{{"ev", 5}},
          {{"ev", {"in_lobby"}}},
          {{"ev", "joining"}, {"room", "abc"}},
          {{"ev", "failed"}, {"reason", 7}}}},
        {"the greeting glued to an over-long line is lost",
         {{"before", json::array({{{"text", "x"}, {"repeat", 300000}}})}},
         0,
         {{{"ev", "failed"}, {"room", 63}, {"reason", "no_pipe"}, {"text", ""}}}},
        {"takes the connection and never writes",
         {{"greeting", nullptr}},
         0,
         {{{"ev", "failed"}, {"room", 64}, {"reason", "no_pipe"}, {"text", ""}}}},
        {"closes in the middle of a line",
         {{"on",
           {{"join",
             {echo_line({{"ev", "accepted"}}, {"room"}),
              {{"text", R"({"ev":"in_lo)"}},
              {{"close", true}}}}}}},
         5,
         {{{"ev", "accepted"}, {"room", 65}},
          {{"ev", "failed"}, {"room", 65}, {"reason", "game_closed"}, {"text", ""}}}},
        {"floods bad lines and never answers",
         {{"on", {{"join", json::array({{{"text", "garbage\n"}, {"repeat", 200000}}})}}}},
         5,
         {{{"ev", "failed"}, {"room", 66}, {"reason", "no_answer"}, {"text", ""}}}},
    };
    std::uint64_t room = 61;
    for (const auto& c : cases) {
        play(c, "TevraRoomJoin", "room_join",
             {{"id", room++}, {"name", "hostile"}, {"wait", c.wait}}, "room_join");
    }
}

TEST_F(HostileGamesHeadless, LiveWatchRealProcesses) {
    using namespace hostile;
    const std::vector<GameCase> cases = {
        {"garbage before the greeting and between the answers",
         garbage_around("watch", {{"ev", "fetching"}}, {{"ev", "playing"}}, "match"),
         5,
         {{{"ev", "fetching"}, {"match", "w1"}}, {{"ev", "playing"}, {"match", "w1"}}}},
        {"answers of the wrong shape",
         {{"on",
           {{"watch",
             {text_line(R"({"ev":"playing","match":"other"})"), text_line(R"({"ev":1})"),
              text_line(R"({"ev":"over","match":5})"), text_line(R"({"ev":"playing"})")}}}}},
         5,
         {{{"ev", 1}}, {{"ev", "over"}, {"match", 5}}}},
        {"takes the connection and never writes",
         {{"greeting", nullptr}},
         0,
         {{{"ev", "failed"}, {"match", "w3"}, {"reason", "no_pipe"}}}},
        {"closes in the middle of a line",
         {{"on", {{"watch", {{{"text", R"({"ev":"fetch)"}}, {{"close", true}}}}}}},
         5,
         {{{"ev", "failed"}, {"match", "w4"}, {"reason", "game_closed"}}}},
    };
    int match = 1;
    for (const auto& c : cases) {
        play(c, "TevraLiveReplay", "live_watch",
             {{"id", "w" + std::to_string(match++)}, {"base", kApiHost}, {"wait", c.wait}},
             "live_watch");
    }
}

}  // namespace
}  // namespace tevra::headless_test
