// The call pattern every community call follows, against the two-host fake service: which host
// answers, which failures demote a host and the last error text.
#include <gtest/gtest.h>

#include <functional>

#include "app/community/community_client.h"
#include "app/runtime/app.h"
#include "app/servers/host_lists.h"
#include "core/http/text_answer.h"
#include "tests/support/fake_community.h"
#include "tests/support/loopback_http.h"
#include "tests/support/temp_dir.h"

namespace tevra::app {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;

// Each test builds its own App on a temporary home, pointed only at the fake's two hosts and with
// no mirrors, so rankings, faults and logs never carry over between cases.
struct Env {
    test::TempDir home;
    // Members are built in declaration order, so home exists before its path is used here. The App
    // then writes under home/data, which is where the log test reads community.log.
    test::ScopedEnv data{"XDG_DATA_HOME", (home / "data").string()};
    test::FakeCommunity fake;
    std::unique_ptr<App> app;

    Env() {
        auto hosts = fake.start();
        // Background measurements after a demotion must not lift host 0 back to the front.
        fake.fail(0, "/ladder/api/c/msgs", 500);
        Endpoints e = Endpoints::built_in();
        e.api_hosts = hosts;
        e.mirrors = {};
        Timings t;
        // Every App wait runs at 0.02 of its normal length, fifty times shorter, which keeps the
        // time-out rows quick.
        t.time_scale = 0.02;
        app = std::make_unique<App>(e, t);
        // Empties the learned API host list, leaving the ranking to the two configured fake hosts.
        app->host_lists().set_learned_api_hosts({});
    }
    // The hosts in the App's current order of preference; the tests read its front to tell whether
    // host 0 was demoted.
    std::vector<std::string> ranking() { return ranked_community_hosts(*app); }
};

// Checks the fake alone: its probe path answers with at least 16384 bytes, and its two hosts share
// one store of nonces and tokens.
TEST(CommunityFake, ProbePathAnswersLongEnoughAndHostsShareState) {
    test::FakeCommunity fake;
    auto hosts = fake.start();
    ASSERT_EQ(hosts.size(), 2u);
    core::TextRequest probe;
    probe.url = hosts[1] + "/ladder/api/c/msgs?room=all&after=0&limit=120";
    auto reply = core::request_text(probe);
    ASSERT_TRUE(reply.answered()) << reply.failure;
    EXPECT_GE(reply.body.size(), 16384u);

    // A sign-in completed through one host is claimed through the other.
    core::TextRequest login;
    login.url = hosts[0] + "/ladder/api/c/login?nonce=abc";
    ASSERT_TRUE(core::request_text(login).answered());
    core::TextRequest claim;
    claim.url = hosts[1] + "/ladder/api/c/claim?nonce=abc";
    auto claimed = core::request_text(claim);
    ASSERT_TRUE(claimed.answered());
    auto answer = json::parse(claimed.body);
    EXPECT_EQ(answer["ok"], true);
    // The token handed out by the claim is one the fake accepts, and the nonce was recorded
    // exactly once.
    EXPECT_EQ(fake.valid_tokens().count(answer["token"].get<std::string>()), 1u);
    EXPECT_EQ(fake.login_nonces(), std::vector<std::string>{"abc"});
}

// Routes added before start are served on both hosts, and the handler learns which host index it
// runs on. requests_to records failed requests too.
TEST(CommunityFake, AreasAddRoutesThatAreRecordedAndObeyFaults) {
    test::FakeCommunity fake;
    fake.add_routes([](test::FakeCommunity& f) {
        f.get("/ladder/api/rooms", [](const httplib::Request&, httplib::Response& res, int host) {
            test::FakeCommunity::reply_json(res, {{"host", host}});
        });
    });
    auto hosts = fake.start();
    // The trailing 1 limits the 502 to a single request: the second identical call below reaches
    // the route and gets host 0's answer.
    fake.fail(0, "/ladder/api/rooms", 502, 1);
    core::TextRequest first;
    first.url = hosts[0] + "/ladder/api/rooms";
    EXPECT_EQ(core::request_text(first).status, 502);
    auto second = core::request_text(first);
    ASSERT_TRUE(second.answered());
    EXPECT_EQ(json::parse(second.body)["host"], 0);
    EXPECT_EQ(fake.requests_to("/ladder/api/rooms").size(), 2u);
}

// One row of the call-pattern table.
struct PatternCase {
    const char* name;
    // Sets faults on the fresh fake before the call is made.
    std::function<void(test::FakeCommunity&)> script;
    bool answered;
    int answering_host;        // when answered
    const char* error_suffix;  // when not: the end of the last error text
    // Whether host 1 ranks first after the call.
    bool first_host_demoted;
};

// A 503, a 502 or a time-out on host 0 moves on to host 1 and demotes host 0. A 500 or a 404 moves
// on without demoting. A non-JSON answer counts as host 0's answer and ends the call. With 404
// everywhere, the error names the last host tried.
TEST(CommunityCallPattern, Table) {
    const std::string path = "/ladder/api/c/live";
    const PatternCase cases[] = {
        {"503 then 200", [&](auto& f) { f.fail(0, path, 503); }, true, 1, "", true},
        {"502 then 200", [&](auto& f) { f.fail(0, path, 502); }, true, 1, "", true},
        {"500 then 200", [&](auto& f) { f.fail(0, path, 500); }, true, 1, "", false},
        {"404 then 200", [&](auto& f) { f.fail(0, path, 404); }, true, 1, "", false},
        {"every host 404",
         [&](auto& f) {
             f.fail(0, path, 404);
             f.fail(1, path, 404);
         },
         false, 0, "/ladder/api/c/live: status code 404", false},
        {"non-JSON answer ends the call", [&](auto& f) { f.answer_raw(0, path, "<html>"); }, true,
         0, "", false},
        {"time-out then 200", [&](auto& f) { f.delay(0, path, milliseconds(3000)); }, true, 1, "",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh Env per row, so one row's demotion never shows in the next row's ranking.
        Env env;
        c.script(env.fake);
        const auto hosts = env.fake.hosts();
        CommunityCall call;
        call.path = path;
        auto result = call_community(*env.app, call);
        ASSERT_EQ(result.ok(), c.answered) << (result.ok() ? "" : result.error().message);
        if (c.answered) {
            EXPECT_EQ(result->host, hosts[c.answering_host]);
        } else {
            // The message starts with the last host's base, giving for example hosts[1] +
            // "/ladder/api/c/live: status code 404".
            EXPECT_EQ(result.error().message, hosts[1] + c.error_suffix);
        }
        auto ranking = env.ranking();
        EXPECT_EQ(ranking.front() == hosts[1], c.first_host_demoted);
        // The request is never repeated on the same host.
        EXPECT_LE(env.fake.requests_to(path).size(), 2u);
    }
}

// Each failed host is reported with whether it saw the request at all: a call that changes
// something may go on to another host only when the first surely never got it.
TEST(CommunityCallPattern, FailuresTellWhetherTheHostSawTheRequest) {
    const std::string path = "/ladder/api/c/live";
    struct Case {
        const char* name;
        bool closed_first;  // a loopback port nobody listens on before the fake's first host
        std::function<void(test::FakeCommunity&)> script;
        bool request_sent;
    } cases[] = {
        {"connection refused", true, [](test::FakeCommunity&) {}, false},
        {"503", false, [&](test::FakeCommunity& f) { f.fail(0, path, 503); }, true},
        {"time-out after the request went out", false,
         [&](test::FakeCommunity& f) { f.delay(0, path, milliseconds(3000)); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Env env;
        c.script(env.fake);
        const auto fake_hosts = env.fake.hosts();
        std::vector<std::string> hosts = fake_hosts;
        // Port 9 on loopback has no listener here. With it first, the list has three entries and
        // hosts[1] is the fake's host 0. In every row exactly one failure is reported and the
        // second entry answers.
        if (c.closed_first) hosts.insert(hosts.begin(), "http://127.0.0.1:9");
        CommunityCall call;
        call.path = path;
        call.hosts = hosts;
        std::vector<HostFailure> failures;
        auto result =
            call_community(*env.app, call, [&](const HostFailure& f) { failures.push_back(f); });
        ASSERT_TRUE(result.ok()) << result.error().message;
        std::string told;
        // Collected into one text only to show every reported failure when the count is wrong.
        for (const HostFailure& f : failures) told += f.host + ": " + f.error + "\n";
        ASSERT_EQ(failures.size(), 1u) << told;
        EXPECT_EQ(failures[0].host, hosts[0]);
        EXPECT_EQ(failures[0].request_sent, c.request_sent) << failures[0].error;
        EXPECT_EQ(result->host, hosts[1]);
    }
}

// With no configured or learned host, the call fails with exactly the caller's no_host_text.
TEST(CommunityCallPattern, NoHostsAnswerTheCallersText) {
    test::TempDir home;
    test::ScopedEnv data{"XDG_DATA_HOME", (home / "data").string()};
    Endpoints e = Endpoints::built_in();
    e.api_hosts = {};
    App app(e, Timings{});
    app.host_lists().set_learned_api_hosts({});
    CommunityCall call;
    call.path = "/ladder/api/mm/live";
    call.no_host_text = "the ladder server is not configured in this build";
    auto result = call_community(app, call);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, "the ladder server is not configured in this build");
}

// A transport failure is told in a player's words, chosen by its kind; the library's own words go
// to the log, once while they repeat.
TEST(CommunityCallPattern, TransportFailuresInPlayersWordsTheirDetailInTheLog) {
    Env env;
    test::SilentPort silent;
    // A loopback port with no listener, so connecting is refused; the silent port accepts the
    // connection but never answers.
    const std::string refused = "http://127.0.0.1:" + std::to_string(test::closed_loopback_port());
    const struct {
        const char* name;
        std::string host;
        const char* error;
    } cases[] = {
        {"refused", refused, "could not connect to the community service"},
        {"connected, never answered", silent.url(), "the community service did not answer in time"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CommunityCall call;
        call.path = "/ladder/api/c/live";
        call.hosts = std::vector<std::string>{c.host};
        // Two identical failures in a row: the player's text repeats each time, while the
        // library's detail must reach the log only once.
        for (int i = 0; i < 2; ++i) {
            auto result = call_community(*env.app, call);
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error().message, c.error);
        }
        // The path follows the XDG_DATA_HOME set by Env: data/TevraLauncher/community.log under
        // the temporary home.
        const std::string log =
            test::read_text(env.home.path() / "data" / "TevraLauncher" / "community.log");
        const std::string line = "community " + c.host + "/ladder/api/c/live: ";
        const auto first = log.find(line);
        EXPECT_NE(first, std::string::npos) << log;
        // Searching again from just past the first match must find no second line.
        EXPECT_EQ(log.find(line, first + 1), std::string::npos) << "logged twice:\n" << log;
    }
}

// With with_token set, the App puts the stored token in the JSON body, replacing the one the page
// supplied. A GET carries it neither in a body nor in its target.
TEST(CommunityCallPattern, TokenOnlyInBodiesThatAskForIt) {
    Env env;
    env.app->user_settings.with([](Settings& s) { s.c_token = "secret-token"; });
    CommunityCall post;
    post.method = CommunityCall::Method::Post;
    post.path = "/ladder/api/c/hello";
    post.body = {{"state", "menu"}, {"token", "page-made"}};
    post.with_token = true;
    ASSERT_TRUE(call_community(*env.app, post).ok());
    CommunityCall get;
    get.path = "/ladder/api/c/online";
    ASSERT_TRUE(call_community(*env.app, get).ok());

    auto hello = env.fake.requests_to("/ladder/api/c/hello");
    ASSERT_EQ(hello.size(), 1u);
    EXPECT_EQ(hello[0].body, R"({"state":"menu","token":"secret-token"})");
    EXPECT_EQ(hello[0].header("Content-Type"), "application/json");
    auto online = env.fake.requests_to("/ladder/api/c/online");
    ASSERT_EQ(online.size(), 1u);
    EXPECT_EQ(online[0].body, "");
    EXPECT_EQ(online[0].target.find("secret"), std::string::npos);
}

TEST(CommunityCallPattern, TokenCarryingRequestsFollowNoRedirectToAnotherHost) {
    Env env;
    env.app->user_settings.with([](Settings& s) { s.c_token = "secret-token"; });
    const auto hosts = env.fake.hosts();
    // Host 0 answers with a 307 to host 1's same path. Host 1 answers 404 to the direct request,
    // so the call fails on both.
    env.fake.redirect(0, "/ladder/api/c/me", hosts[1] + "/ladder/api/c/me", 307);
    env.fake.fail(1, "/ladder/api/c/me", 404);
    CommunityCall call;
    call.method = CommunityCall::Method::Post;
    call.path = "/ladder/api/c/me";
    call.with_token = true;
    auto result = call_community(*env.app, call);
    ASSERT_FALSE(result.ok());
    // Host 1 was asked once, directly, not through the redirect of host 0.
    auto me = env.fake.requests_to("/ladder/api/c/me");
    ASSERT_EQ(me.size(), 2u);
    EXPECT_EQ(me[0].host, 0);
    EXPECT_EQ(me[1].host, 1);
}

}  // namespace
}  // namespace tevra::app
