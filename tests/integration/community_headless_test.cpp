// The community area through the real tevra-headless against the two-host fake service: the
// event stream (request headers, resume ids, the parsing of events, up and down, the reconnect
// schedule, host alternation and demotion, the 503 wait, read silence and the watchdog), the
// relayed calls as a table, the browser and silent sign-ins, sign-out, and a look into
// community.log for the token and the nonce.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>
#include <regex>
#include <set>
#include <thread>

#include "tests/support/bridge_events.h"
#include "tests/support/fake_community.h"
#include "tests/support/headless_runner.h"
#include "tests/support/headless_test.h"
#include "tests/support/temp_dir.h"

namespace tevra::headless_test {
namespace {

using test::BridgeEvents;
using test::HeadlessProcess;

// The event-stream path, and the probe path the launcher measures hosts with, which is also the
// path of the relayed msgs call.
constexpr const char* kStream = "/ladder/api/c/stream";
constexpr const char* kProbe = "/ladder/api/c/msgs";

// Steam on the test's home with one signed-in account.
void put_steam_account(const fs::path& home) {
    fs::create_directories(home / ".steam" / "steam" / "config");
    fs::create_directories(home / ".steam" / "steam" / "steamapps");
    // The persona name holds escaped quotes, which c_status later reports unescaped and the log
    // shows escaped again. The account id is what the silent sign-in sends.
    test::write_file(home / ".steam" / "steam" / "config" / "loginusers.vdf",
                     "\"users\"\n{\n\t\"76561198000000042\"\n\t{\n\t\t\"AccountName\"\t\"local\"\n"
                     "\t\t\"PersonaName\"\t\"Local \\\"Q\\\" Player\"\n\t\t\"MostRecent\"\t\"1\"\n"
                     "\t\t\"Timestamp\"\t\"1700000000\"\n\t}\n}\n");
}

// One launcher against the fake: host 0 first in the ranking (host 1 answers the measurement
// more slowly), every wait scaled down 50 times.
struct Launcher {
    test::TempDir home;
    // A reference to the fixture's fake, which must outlive the Launcher.
    test::FakeCommunity& fake;
    std::unique_ptr<test::HeadlessRunner> runner;
    // The runner's program and event stream.
    HeadlessProcess* process = nullptr;
    BridgeEvents* events = nullptr;

    explicit Launcher(test::FakeCommunity& f, bool with_steam = false) : fake(f) {
        if (with_steam) put_steam_account(home.path());
        // The endpoint file names the fake's two hosts; 0.02 scales every wait to one fiftieth.
        json endpoints = test::closed_endpoints(fake.hosts(), 0.02);
        // The launcher connects to the stream as soon as it starts, and page events sent before
        // the test follows them are gone: the fake holds the stream's events until then.
        fake.hold_streams();
        runner = std::make_unique<test::HeadlessRunner>(kHeadless, home.path(), endpoints);
        // Both pointers belong to the runner and stay valid only while it lives.
        process = &runner->process();
        events = &runner->events();
        // Released only after events points at the runner's stream, so the held events reach a
        // follower.
        fake.release_streams();
    }

    fs::path data() const { return home.path() / "data" / "TevraLauncher"; }
    std::string log() const { return test::read_text(data() / "community.log"); }
    json settings() const {
        // With exceptions off, a missing or broken file gives a discarded value instead of
        // throwing, and the test's own comparisons then fail.
        return json::parse(test::read_text(data() / "settings.json"), nullptr, false);
    }

    // The payloads of one event name, in order.
    std::vector<json> payloads(const std::string& name) const { return runner->named(name); }
    bool wait_payloads(const std::string& name, std::size_t count,
                       std::chrono::milliseconds limit) {
        // Counts, over every event received so far, those named `name`, until there are `count` of
        // them or the limit passes.
        return events->wait(
            [&](const BridgeEvents::Events& all) {
                std::size_t n = 0;
                for (const auto& e : all) n += e.first == name ? 1 : 0;
                return n >= count;
            },
            limit);
    }
    // Waits for a log line matching `pattern`.
    bool wait_log(const std::string& pattern, std::chrono::milliseconds limit) const {
        return test::wait_for_log(data(), pattern, limit);
    }
    // The URL the program opened last, once there is one more than `seen`.
    std::string wait_opened(std::size_t seen, std::chrono::milliseconds limit) {
        // Polls every 10 ms. opened() may be a plain array of URLs or an object holding one under
        // "urls". With seen 0 the first opened URL is returned; "" means the limit passed first.
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            json opened = process->opened();
            json list = opened.is_object() && opened.contains("urls") ? opened["urls"] : opened;
            if (list.is_array() && list.size() > seen) return list.back().get<std::string>();
            std::this_thread::sleep_for(10ms);
        }
        return "";
    }
};

std::string nonce_of(const std::string& url) {
    auto at = url.find("nonce=");
    // Everything after the first "nonce=", six characters past its start: "…/login?nonce=abc"
    // gives "abc", and a URL without it gives "".
    return at == std::string::npos ? "" : url.substr(at + 6);
}

// The browser: visits the sign-in page, which signs the fake's browser account in for its nonce.
void visit(const std::string& url) {
    auto scheme_end = url.find("://");
    auto path_at = url.find('/', scheme_end + 3);
    httplib::Client client(url.substr(0, path_at));
    auto res = client.Get(url.substr(path_at));
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
}

class CommunityHeadless : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test needs the built program; without it the test is skipped, not failed.
        if (!fs::exists(kHeadless)) GTEST_SKIP() << "tevra-headless is not built";
        // Host 1 answers the reachability measurement later, so host 0 ranks first.
        fake.delay(1, kProbe, 300ms);
        // The delay is set before start so the first measurement already sees it.
        fake.start();
    }
    test::FakeCommunity fake;
};

// First connection: the comment line and the retry field are skipped, and the two data lines of x
// join into one JSON array. The nameless event and the invalid JSON are not passed on. Of two
// event lines under CRLF endings, the later one wins with its spaces trimmed. The close ends this
// connection, and the next one gets the fake's default plan.
TEST_F(CommunityHeadless, StreamHeadersEventsOrderAndResumeIds) {
    test::StreamPlan first;
    first.steps = {
        test::StreamStep::raw(": a comment, ignored\nid: 7\nretry: 10\n"),
        test::StreamStep::raw("event: x\ndata: [1,\ndata:  2]\n\n"),
        test::StreamStep::raw("data: {\"nameless\": true}\n\n"),
        test::StreamStep::raw("event: bad\ndata: {not json\n\n"),
        test::StreamStep::raw(
            "event: first\r\nevent:  msg \r\ndata: {\"room\":\"ru\",\"id\":5}\r\n\r\n"),
        test::StreamStep::event("msg", {{"room", "en"}, {"id", 7}}),
        test::StreamStep::event("msg", {{"room", "en"}, {"id", 3}}),
        test::StreamStep::event("msg", {{"room", "a b&c"}, {"id", 1}}),
        test::StreamStep::event("msg", {{"room", 5}, {"id", 99}}),
        test::StreamStep::close(),
    };
    // A queued plan serves one stream connection, here the first.
    fake.queue_stream(first);
    Launcher launcher(fake);

    // Three stream states: up on the first connection, down after its close, up on the second.
    ASSERT_TRUE(launcher.wait_payloads("c_stream", 3, 10s));
    ASSERT_TRUE(launcher.wait_payloads("c_ev", 7, 10s));
    auto states = launcher.payloads("c_stream");
    EXPECT_EQ(states[0], json({{"up", true}, {"host", fake.host(0)}}));
    EXPECT_EQ(states[1], json({{"up", false}}));
    EXPECT_EQ(states[2], json({{"up", true}, {"host", fake.host(0)}}));

    auto evs = launcher.payloads("c_ev");
    ASSERT_GE(evs.size(), 7u) << json(evs).dump();
    SCOPED_TRACE(json(evs).dump());
    EXPECT_EQ(evs[0], json({{"e", "x"}, {"d", json::array({1, 2})}}));
    EXPECT_EQ(evs[1]["e"], "msg");
    // The nameless and invalid events left no trace, so the CRLF event comes second.
    EXPECT_EQ(evs[1]["d"]["id"], 5);
    EXPECT_EQ(evs[2]["d"]["id"], 7);
    // A lower id in the same room is still passed on, but the resume id for en stays 7.
    EXPECT_EQ(evs[3]["d"]["id"], 3);
    EXPECT_EQ(evs[4]["d"]["room"], "a b&c");
    EXPECT_EQ(evs[5]["d"]["room"], 5);  // passed on, but no resume id
    // The default plan of the second connection greets with "online".
    EXPECT_EQ(evs[6]["e"], "online");

    auto streams = fake.requests_to(kStream);
    ASSERT_GE(streams.size(), 2u);
    // The first connection has no ids yet, so after is empty.
    EXPECT_EQ(streams[0].target, std::string(kStream) + "?after=");
    EXPECT_EQ(streams[0].header("Accept"), "text/event-stream");
    // "menu" unless a process named like the game runs on this machine (other tests start some).
    EXPECT_TRUE(streams[0].header("X-State") == "menu" || streams[0].header("X-State") == "game");
    EXPECT_FALSE(streams[0].has_header("X-Token"));
    // Room names are encoded; the highest id per room, rooms in byte order.
    EXPECT_EQ(streams[1].target, std::string(kStream) + "?after=a%20b%26c:1,en:7,ru:5");
    // The fake decodes the query back to the plain room names.
    EXPECT_EQ(streams[1].query.at("after"), "a b&c:1,en:7,ru:5");
    // Asks the program itself whether it counts the stream as up after the reconnect.
    EXPECT_EQ(launcher.process->invoke("c_stream_up")["value"], true);

    // The regexes escape the parentheses; \d+ matches any duration, since the scaled times vary.
    EXPECT_TRUE(launcher.wait_log(
        "stream down " + fake.host(0) + ": closed by the server \\(was up \\d+ s\\)", 2s));
    EXPECT_TRUE(
        launcher.wait_log("stream up " + fake.host(0) + ": \\d+ s after it went down, 1 try", 2s));
}

TEST_F(CommunityHeadless, FailuresAlternateHostsLogOnceAndTheWatchdogOnce) {
    // Both hosts refuse the stream with a status that demotes nobody.
    fake.fail(0, kStream, 500);
    fake.fail(1, kStream, 500);
    Launcher launcher(fake);
    // Five attempts are enough to see the alternation 0, 1, 0, 1, 0 that i % 2 predicts.
    ASSERT_TRUE(fake.wait_requests(kStream, 5, 10s));
    auto streams = fake.requests_to(kStream);
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(streams[i].host, static_cast<int>(i % 2)) << i;
    // The watchdog line appears once the stream has been down long enough. The 300 ms that follow
    // give any repeated failure line time to reach the log.
    ASSERT_TRUE(launcher.wait_log("stream: none for 30 s - the window polls", 5s));
    std::this_thread::sleep_for(300ms);
    const std::string log = launcher.log();
    // Any failure line for a loopback host counts, and only one is allowed although both hosts
    // keep failing.
    const std::regex failure_line("stream http://127\\.0\\.0\\.1:\\d+: ");
    EXPECT_EQ(std::distance(std::sregex_iterator(log.begin(), log.end(), failure_line),
                            std::sregex_iterator()),
              1)
        << log;
    EXPECT_NE(log.find("stream " + fake.host(0) + ": " + fake.host(0) +
                       "/ladder/api/c/stream: status code 500"),
              std::string::npos)
        << log;
    // The stream never came up, so no up or down state was sent to the page.
    EXPECT_EQ(launcher.payloads("c_stream").size(), 0u);

    // Once a host serves the stream again it goes up and says how many tries it took.
    fake.clear_faults();
    ASSERT_TRUE(launcher.wait_payloads("c_stream", 1, 10s));
    // "tries" is plural, since more than one attempt failed first.
    EXPECT_TRUE(
        launcher.wait_log("stream up http://127\\.0\\.0\\.1:\\d+: \\d+ s after it went down, "
                          "\\d+ tries",
                          2s));
}

TEST_F(CommunityHeadless, ServerFullKeepsTheHostAndA502MovesOn) {
    test::StreamPlan full;
    full.status = 503;
    // The two queued 503 plans serve the first two connections; the third gets the default plan
    // and goes up.
    fake.queue_stream(full);
    fake.queue_stream(full);
    Launcher launcher(fake);
    ASSERT_TRUE(launcher.wait_payloads("c_stream", 1, 10s));
    auto streams = fake.requests_to(kStream);
    // All three attempts stay on host 0: a 503 means the server is full and does not demote.
    ASSERT_GE(streams.size(), 3u);
    EXPECT_EQ(streams[0].host, 0);
    EXPECT_EQ(streams[1].host, 0);
    EXPECT_EQ(streams[2].host, 0);
    EXPECT_TRUE(launcher.wait_log("stream " + fake.host(0) + ": 503: the server is full", 1s));

    // A 502 demotes the host: the next attempt goes to the other one.
    fake.fail(0, kStream, 502);
    // Closing the live stream makes the launcher reconnect. Host 0 now answers 502, so the third
    // state, after up and down, is up on host 1.
    fake.close_streams();
    ASSERT_TRUE(launcher.wait_payloads("c_stream", 3, 10s));
    EXPECT_EQ(launcher.payloads("c_stream")[2], json({{"up", true}, {"host", fake.host(1)}}));
}

TEST_F(CommunityHeadless, SilentAnswerFailsTheReadAndIsLogged) {
    test::StreamPlan silent;  // 200, headers, then nothing
    fake.queue_stream(silent);
    Launcher launcher(fake);
    // The read fails for lack of any event; the reason in parentheses varies and is matched
    // loosely.
    EXPECT_TRUE(launcher.wait_log(
        "stream " + fake.host(0) + ": answered, but no event came \\(read: [^)]+\\)", 10s))
        << launcher.log();
    // After the failed read, a later connection gets the default plan and goes up.
    ASSERT_TRUE(launcher.wait_payloads("c_stream", 1, 10s));
}

// One row of the relayed-call table.
struct CallRow {
    const char* name;
    std::function<void(test::FakeCommunity&)> script;
    // The arguments for c_api; null makes the row call mm_live instead.
    json args;
    bool ok;
    // Gets the answer's value on success or its error otherwise, along with the fake to inspect.
    std::function<void(const json& answer, test::FakeCommunity&)> check;
    const char* log_pattern;  // a line the log must hold ("" for none of "api ")
};

TEST_F(CommunityHeadless, RelayedCallsAsATable) {
    const std::string live = "/ladder/api/c/live";
    const std::string say = "/ladder/api/c/say";
    // A 503 or a 500 on host 0 moves on to host 1. Say failing on every host is logged with the
    // last URL, while online failing everywhere is not logged. A non-JSON probe answer fails
    // without trying a second host, and a time-out moves on. "Live" is refused as an unknown call
    // although "live" is known, and mm_live is answered by host 0.
    const std::vector<CallRow> rows = {
        {"503 then 200: the second host answers, the first is demoted",
         [&](auto& f) { f.fail(0, live, 503); },
         {{"path", "live"}},
         true,
         [&](const json& a, auto& f) { EXPECT_EQ(a["host"], f.host(1)); },
         ""},
        {"500 then 200",
         [&](auto& f) { f.fail(0, live, 500); },
         {{"path", "live"}},
         true,
         [&](const json& a, auto& f) { EXPECT_EQ(a["host"], f.host(1)); },
         ""},
        {"every host 404 for say: logged with the last URL",
         [&](auto& f) {
             f.fail(0, say, 404);
             f.fail(1, say, 404);
         },
         {{"path", "say"}, {"body", {{"room", "all"}, {"text", "hi"}}}},
         false,
         [&](const json& a, auto& f) {
             // The error text names the last URL tried, which is host 1's.
             EXPECT_EQ(a, f.host(1) + "/ladder/api/c/say: status code 404");
         },
         "api say: http://127\\.0\\.0\\.1:\\d+/ladder/api/c/say: status code 404"},
        {"every host fails for online: nothing logged",
         [&](auto& f) {
             f.fail(0, "/ladder/api/c/online", 500);
             f.fail(1, "/ladder/api/c/online", 500);
         },
         {{"path", "online"}},
         false,
         [](const json&, auto&) {},
         ""},
        {"an answer that is not JSON fails without asking the other host",
         [&](auto& f) { f.answer_raw(0, kProbe, "<html>"); },
         {{"path", "msgs?room=all&limit=100"}},
         false,
         [&](const json&, auto& f) {
             // The measurement also requests the probe path; only the relayed call asks for
             // limit=100, and it went to host 0 alone.
             for (const auto& r : f.requests_to(kProbe)) {
                 if (r.query.count("limit") && r.query.at("limit") == "100") {
                     EXPECT_EQ(r.host, 0);
                 }
             }
         },
         ""},
        {"a time-out moves on to the next host",
         [&](auto& f) { f.delay(0, live, 3000ms); },
         {{"path", "live"}},
         true,
         [&](const json& a, auto& f) { EXPECT_EQ(a["host"], f.host(1)); },
         ""},
        {"unknown call",
         [](auto&) {},
         {{"path", "Live"}},
         false,
         [](const json& a, auto&) { EXPECT_EQ(a, "unknown call"); },
         ""},
        {"mm_live gets the host", [](auto&) {}, json(), true,
         [&](const json& a, auto& f) {
             EXPECT_EQ(a["host"], f.host(0));
             EXPECT_TRUE(a["matches"].is_array());
         },
         ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // clear_faults drops the fixture's probe delay as well, so it is set again here to keep
        // host 0 first.
        fake.clear_faults();
        fake.delay(1, kProbe, 300ms);
        row.script(fake);
        // A new launcher and home per row, so demotions and log lines stay with their row. The
        // fake and its recorded requests are shared.
        Launcher launcher(fake);
        json answer = row.args.is_null() ? launcher.process->invoke("mm_live")
                                         : launcher.process->invoke("c_api", row.args);
        ASSERT_EQ(answer["ok"], row.ok) << answer.dump();
        row.check(row.ok ? answer["value"] : answer["error"], fake);
        const std::string log = launcher.log();
        // An empty pattern means the log must hold no " api " line at all.
        if (std::string(row.log_pattern).empty()) {
            EXPECT_EQ(log.find(" api "), std::string::npos) << log;
        } else {
            EXPECT_TRUE(std::regex_search(log, std::regex(row.log_pattern))) << log;
        }
        // Only the demoting row also asks for the program's net status, where host 0 must now be
        // last.
        if (std::string(row.name).find("demoted") != std::string::npos) {
            json ranks = launcher.process->invoke("net_status")["value"]["api"]["list"];
            EXPECT_EQ(ranks.back()["base"], fake.host(0));
        }
    }
}

TEST_F(CommunityHeadless, AccountCallsCarryTheTokenOnlyInPostBodies) {
    Launcher launcher(fake);
    // Signed out: the token is empty, a page-made one is replaced.
    json hello = launcher.process->invoke(
        "c_api", {{"path", "hello"}, {"body", {{"state", "menu"}, {"token", "page"}}}});
    // Signed out, so the token the program puts in the body is empty.
    ASSERT_EQ(hello["ok"], true) << hello.dump();
    EXPECT_EQ(hello["value"]["signed_in"], false);
    // A body that is not an object is sent as {"token":""} alone, as the check below shows.
    json me = launcher.process->invoke("c_api", {{"path", "me"}, {"body", "text"}});
    ASSERT_EQ(me["ok"], true);
    // The space and the '#' in the room name reach the fake encoded as %20 and %23.
    json msgs = launcher.process->invoke("c_api", {{"path", "msgs?room=r u#x&limit=100"}});
    ASSERT_EQ(msgs["ok"], true) << msgs.dump();
    auto hellos = fake.requests_to("/ladder/api/c/hello");
    ASSERT_EQ(hellos.size(), 1u);
    // The page-made token is replaced by the empty one of a signed-out launcher.
    EXPECT_EQ(hellos[0].body, R"({"state":"menu","token":""})");
    auto mes = fake.requests_to("/ladder/api/c/me");
    ASSERT_EQ(mes.size(), 1u);
    EXPECT_EQ(mes[0].body, R"({"token":""})");
    bool found = false;
    // Measurements hit the same path; limit=100 singles out the relayed call.
    for (const auto& r : fake.requests_to(kProbe)) {
        if (r.query.count("limit") && r.query.at("limit") == "100") {
            found = true;
            EXPECT_EQ(r.method, "GET");
            EXPECT_EQ(r.target, "/ladder/api/c/msgs?room=r%20u%23x&limit=100");
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(CommunityHeadless, BrowserSignInEndToEndThenSignOut) {
    Launcher launcher(fake, /*with_steam=*/true);
    ASSERT_TRUE(launcher.wait_payloads("c_stream", 1, 10s));
    // Before sign-in, the local Steam account is found and its persona name is reported unescaped.
    EXPECT_EQ(launcher.process->invoke("c_status")["value"],
              json({{"avatar", ""},
                    {"configured", true},
                    {"local_found", true},
                    {"local_name", "Local \"Q\" Player"},
                    {"name", ""},
                    {"signed_in", false},
                    {"steam", ""}}));

    // c_login blocks until the claim is settled, so it runs on another thread while the test plays
    // the browser.
    auto login =
        std::async(std::launch::async, [&] { return launcher.process->invoke("c_login"); });
    const std::string url = launcher.wait_opened(0, 5s);
    ASSERT_NE(url, "");
    // rfind at position 0 is a prefix test: the sign-in page is on host 0, first in the ranking.
    EXPECT_EQ(url.rfind(fake.host(0) + "/ladder/api/c/login?nonce=", 0), 0u) << url;
    const std::string nonce = nonce_of(url);
    // 48 lower-case hex characters.
    EXPECT_TRUE(std::regex_match(nonce, std::regex("[0-9a-f]{48}")));
    // Visiting signs in the fake's browser account for this nonce, which the waiting c_login then
    // claims.
    visit(url);
    json answer = login.get();
    ASSERT_EQ(answer["ok"], true) << answer.dump();
    EXPECT_EQ(answer["value"]["signed_in"], true);
    // The browser account's id, not the local one ending in 42.
    EXPECT_EQ(answer["value"]["steam"], "76561198000000001");
    // The token is kept from the page.
    EXPECT_EQ(answer["value"].count("token"), 0u);

    // Stored in settings.json, readable by the owner only.
    json settings = launcher.settings();
    const std::string token = settings["c_token"];
    EXPECT_TRUE(fake.account_of(token).has_value());
    struct stat st {};
    ASSERT_EQ(::stat((launcher.data() / "settings.json").c_str(), &st), 0);
    // Owner read and write only.
    EXPECT_EQ(st.st_mode & 0777, 0600);
    EXPECT_EQ(launcher.process->invoke("c_status")["value"]["signed_in"], true);
    // This computer was registered under the new token.
    auto locals = fake.requests_to("/ladder/api/c/local");
    ASSERT_EQ(locals.size(), 1u);
    EXPECT_EQ(locals[0].json_body()["token"], token);
    EXPECT_EQ(locals[0].json_body()["os"], "linux");

    // The stream reconnected with the token.
    EXPECT_TRUE(launcher.wait_log("stream down " + fake.host(0) + ": signed in / out", 10s));
    // Polls for up to 10 s for a stream request at index `from` or later that does, or does not,
    // carry the token in X-Token.
    auto stream_with = [&](bool with_token, std::size_t from) {
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < until) {
            auto streams = fake.requests_to(kStream);
            for (std::size_t i = from; i < streams.size(); ++i) {
                if (with_token ? streams[i].header("X-Token") == token
                               : !streams[i].has_header("X-Token")) {
                    return true;
                }
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    };
    EXPECT_TRUE(stream_with(true, 0));

    // The claims went to the host of the sign-in page.
    for (const auto& claim : fake.requests_to("/ladder/api/c/claim")) EXPECT_EQ(claim.host, 0);

    // Signing out answers at once, tells the service in the background, and the stream comes
    // back without the token.
    const std::size_t before_logout = fake.requests_to(kStream).size();
    json out = launcher.process->invoke("c_logout");
    ASSERT_EQ(out["ok"], true);
    EXPECT_EQ(out["value"]["signed_in"], false);
    EXPECT_TRUE(stream_with(false, before_logout));
    ASSERT_TRUE(fake.wait_requests("/ladder/api/c/logout", 1, 5s));
    // The background sign-out sent exactly the token that was stored.
    EXPECT_EQ(fake.logouts(), std::vector<std::string>{token});
    EXPECT_EQ(launcher.settings()["c_token"], "");

    const std::string log = launcher.log();
    // The log shows only the first 8 characters of the nonce.
    EXPECT_NE(log.find("browser: opening " + fake.host(0) + "/ladder/api/c/login (nonce " +
                       nonce.substr(0, 8) + ")"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("browser: signed in as 76561198000000001"), std::string::npos);
    EXPECT_NE(log.find("local: steam 76561198000000042 name \"Local \\\"Q\\\" Player\" device "),
              std::string::npos)
        << log;
    // Neither the full token nor the full nonce is ever written to the log.
    EXPECT_EQ(log.find(token), std::string::npos);
    EXPECT_EQ(log.find(nonce), std::string::npos);
}

TEST_F(CommunityHeadless, BrowserSignInRefusalTimeoutCancelAndASecondClick) {
    Launcher launcher(fake);
    // Counts the URLs opened so far, so each wait_opened call waits for a new one.
    std::size_t seen = 0;
    std::set<std::string> nonces;

    // The service refuses the claim.
    {
        auto login =
            std::async(std::launch::async, [&] { return launcher.process->invoke("c_login"); });
        auto url = launcher.wait_opened(seen++, 5s);
        nonces.insert(nonce_of(url));
        // Its text tries to forge a line of the log: it stays one escaped line there.
        fake.refuse_login(nonce_of(url), "steam said no\nlocal: forged\x1b[2J");
        json answer = login.get();
        // The page gets the service's text unchanged.
        EXPECT_EQ(answer, json({{"ok", false}, {"error", "steam said no\nlocal: forged\x1b[2J"}}));
        EXPECT_TRUE(launcher.wait_log("browser: claim error steam said no", 1s));
        // In the log, the line feed and the escape byte appear as the escapes \n and \x1b, keeping
        // the whole text on one line.
        EXPECT_NE(
            launcher.log().find("browser: claim error steam said no\\nlocal: forged\\x1b[2J\n"),
            std::string::npos)
            << launcher.log();
        EXPECT_EQ(launcher.log().find("\nlocal: forged"), std::string::npos);
    }
    // Nothing happens in the browser: "timeout" after the last poll.
    {
        // Called directly: with waits scaled, the five-minute poll soon ends with "timeout". The
        // URL was opened meanwhile, so the wait below is short.
        json answer = launcher.process->invoke("c_login");
        EXPECT_EQ(answer, json({{"ok", false}, {"error", "timeout"}}));
        nonces.insert(nonce_of(launcher.wait_opened(seen++, 1s)));
        EXPECT_TRUE(launcher.wait_log("browser: no answer from Steam in 5 minutes", 1s));
    }
    // Cancel.
    {
        auto login =
            std::async(std::launch::async, [&] { return launcher.process->invoke("c_login"); });
        nonces.insert(nonce_of(launcher.wait_opened(seen++, 5s)));
        // Cancel answers ok with null, and the waiting c_login ends "cancelled".
        EXPECT_EQ(launcher.process->invoke("c_login_cancel"),
                  json({{"ok", true}, {"value", nullptr}}));
        EXPECT_EQ(login.get(), json({{"ok", false}, {"error", "cancelled"}}));
    }
    // A second click while the first waits: the first ends "cancelled"; a late claim of the
    // first nonce is not stored.
    {
        auto first =
            std::async(std::launch::async, [&] { return launcher.process->invoke("c_login"); });
        const std::string first_nonce = nonce_of(launcher.wait_opened(seen++, 5s));
        auto second =
            std::async(std::launch::async, [&] { return launcher.process->invoke("c_login"); });
        // The second click opens its own URL with a new nonce and ends the first call.
        const std::string second_url = launcher.wait_opened(seen++, 5s);
        EXPECT_EQ(first.get(), json({{"ok", false}, {"error", "cancelled"}}));
        // The first nonce is completed only after its call has ended, and the sign-in still goes
        // through the second nonce.
        fake.complete_login(first_nonce);
        nonces.insert(first_nonce);
        nonces.insert(nonce_of(second_url));
        visit(second_url);
        json answer = second.get();
        ASSERT_EQ(answer["ok"], true) << answer.dump();
        EXPECT_EQ(answer["value"]["signed_in"], true);
    }
    // An accepted claim without a token is a refusal that stores nothing.
    {
        // Starts signed out, so a token stored by the previous block cannot hide the outcome.
        launcher.process->invoke("c_logout");
        // The fake accepts the claim but leaves out the token.
        fake.set_token_missing(true);
        auto login =
            std::async(std::launch::async, [&] { return launcher.process->invoke("c_login"); });
        auto url = launcher.wait_opened(seen++, 5s);
        nonces.insert(nonce_of(url));
        visit(url);
        EXPECT_EQ(login.get(), json({{"ok", false}, {"error", "the server sent no token"}}));
        EXPECT_EQ(launcher.settings()["c_token"], "");
        fake.set_token_missing(false);
    }
    // Both Cancel and the second click log this line.
    EXPECT_NE(launcher.log().find("browser: cancelled (Cancel or a new click)"), std::string::npos);
    const std::string log = launcher.log();
    for (const auto& n : nonces) {
        // Every nonce collected above has 48 characters, and none of them reached the log.
        ASSERT_EQ(n.size(), 48u);
        EXPECT_EQ(log.find(n), std::string::npos) << n;
    }
    // Nor did any token the fake handed out.
    for (const auto& t : fake.valid_tokens()) EXPECT_EQ(log.find(t), std::string::npos);
}

TEST_F(CommunityHeadless, SilentSignInAcceptedRefusedAndWithoutSteam) {
    {
        Launcher launcher(fake, /*with_steam=*/true);
        // The service refuses the silent sign-in with a text that tries to forge a log line.
        fake.set_local_answer(json({{"ok", false},
                                    {"error", "use the browser\r\nlocal: forged"},
                                    {"need_browser", true}}));
        json refused = launcher.process->invoke("c_login_local");
        // The call itself succeeds; the service's refusal is passed to the page inside value.
        EXPECT_EQ(refused, json({{"ok", true},
                                 {"value",
                                  {{"ok", false},
                                   {"error", "use the browser\r\nlocal: forged"},
                                   {"need_browser", true}}}}));
        // The CR and LF are escaped in the log, keeping the entry on one line.
        EXPECT_NE(launcher.log().find("-> ok=false use the browser\\r\\nlocal: forged\n"),
                  std::string::npos)
            << launcher.log();
        // Back to the fake's default answer, which accepts.
        fake.set_local_answer(std::nullopt);
        json accepted = launcher.process->invoke("c_login_local");
        ASSERT_EQ(accepted["ok"], true);
        EXPECT_EQ(accepted["value"]["signed_in"], true);
        // This time the id is the local Steam account's.
        EXPECT_EQ(accepted["value"]["steam"], "76561198000000042");
        auto locals = fake.requests_to("/ladder/api/c/local");
        // Both the refused and the accepted attempt were sent.
        ASSERT_EQ(locals.size(), 2u);
        json body = locals[1].json_body();
        EXPECT_EQ(body["token"], "");
        EXPECT_EQ(body["name"], "Local \"Q\" Player");
        EXPECT_TRUE(
            std::regex_match(body["device"].get<std::string>(), std::regex("[0-9a-f]{32}|")));
        const std::string log = launcher.log();
        EXPECT_NE(log.find("local: " + fake.host(0) + " -> ok=false use the browser"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("local: " + fake.host(0) + " -> ok=true "), std::string::npos);
        // The stored token does not appear in the log.
        EXPECT_EQ(log.find(launcher.settings()["c_token"].get<std::string>()), std::string::npos);
    }
    // Cleared so the second launcher's check sees only its own requests.
    fake.clear_requests();
    {
        Launcher launcher(fake, /*with_steam=*/false);
        json answer = launcher.process->invoke("c_login_local");
        EXPECT_EQ(answer["value"], json({{"error", "no Steam account found on this computer"},
                                         {"no_steam", true},
                                         {"ok", false}}));
        // Without a Steam account, nothing is sent to the service.
        EXPECT_TRUE(fake.requests_to("/ladder/api/c/local").empty());
        EXPECT_NE(launcher.log().find("local: no Steam account found on this computer "
                                      "(loginusers.vdf / ActiveUser)"),
                  std::string::npos);
    }
}

}  // namespace
}  // namespace tevra::headless_test
