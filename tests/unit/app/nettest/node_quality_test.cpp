// The node-quality call over the ranked community hosts, with a scripted POST in place of the
// network: which hosts are asked, which are reported lost, what body leaves, what comes back.
#include "app/nettest/node_quality.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "app/runtime/app.h"
#include "app/servers/reach.h"
#include "core/http/url.h"
#include "tests/support/temp_dir.h"

namespace tevra::app {
namespace {

using nlohmann::json;

// Hosts on loopback ports where nothing listens, so that a re-measurement after a lost host
// goes nowhere.
const std::string kFirst = "http://127.0.0.1:9";
const std::string kSecond = "http://127.0.0.1:7";

// Stands in for the network. Each call is recorded and answered by the first host prefix in map
// order that the URL begins with. An unscripted host gets {true, 0, ""}, the same answer the
// all-unreachable case scripts.
struct ScriptedPost {
    std::map<std::string, PostAnswer> answers;  // by host prefix
    std::vector<std::pair<std::string, std::string>> sent;
    // Guards sent while the function runs; the tests read sent only after nq_api has returned.
    std::mutex mutex;
    JsonPost fn() {
        return [this](const std::string& url, const std::string& body, std::chrono::milliseconds) {
            std::lock_guard lock(mutex);
            sent.emplace_back(url, body);
            for (const auto& [host, answer] : answers) {
                if (url.rfind(host, 0) == 0) return answer;
            }
            return PostAnswer{true, 0, ""};
        };
    }
};

// An App whose two community hosts are scripted.
struct NqHarness {
    // Each harness builds its own App whose only community hosts are the two scripted ones, with
    // no mirrors.
    NqHarness() {
        Endpoints e = Endpoints::built_in();
        e.api_hosts = {kFirst, kSecond};
        e.mirrors = {};
        app = std::make_unique<App>(e, Timings{0.01});
        // A non-empty token is needed, or the call answers with an auth error and sends nothing.
        app->user_settings.lock()->c_token = "tok";
        // Both hosts measured once; no targets, so a re-measurement after a lost host keeps the
        // ranking as the call left it.
        app->reach().install_saved_probes(ReachService::Api,
                                          {Probe{kFirst, 10, ""}, Probe{kSecond, 20, ""}});
        app->reach().set_reach_targets(ReachService::Api, {});
    }
    test::TempDir home;
    // Declared after home and before the App is made in the constructor body, so the App sees the
    // data folder inside this test's temporary folder.
    test::ScopedEnv data{"XDG_DATA_HOME", (home / "data").string()};
    std::unique_ptr<App> app;
    ScriptedPost post;
};

class NodeQualityTest : public ::testing::Test, public NqHarness {};

// An unknown verb is refused outright. With an empty token the call succeeds but carries an auth
// error, and no request leaves.
TEST_F(NodeQualityTest, VerbsAndSignIn) {
    EXPECT_EQ(nq_api(*app, "test", json::object(), post.fn()).error().message, "unknown call");
    app->user_settings.lock()->c_token = "";
    auto answer = nq_api(*app, "marks", json::object(), post.fn());
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(answer->dump(), R"({"error":"auth","ok":false})");
    EXPECT_TRUE(post.sent.empty());
}

TEST_F(NodeQualityTest, BodyCarriesTheSignInToken) {
    post.answers[kFirst] = {false, 200, R"({"ok":true,"marks":[1]})"};
    // Array arguments are dropped, so the body holds only the token.
    auto answer = nq_api(*app, "force", json::array({1, 2}), post.fn());
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(answer->dump(), R"({"marks":[1],"ok":true})");
    ASSERT_EQ(post.sent.size(), 1u);
    EXPECT_EQ(post.sent[0].first, kFirst + "/ladder/api/nq/force");
    EXPECT_EQ(post.sent[0].second, R"({"token":"tok"})");
    (void)nq_api(*app, "marks", {{"token", "forged"}, {"a", 1}}, post.fn());
    EXPECT_EQ(post.sent[1].second, R"({"a":1,"token":"tok"})");
}

// A 503 moves on to the second host and marks the first "lost". A 404 moves on without marking it.
// A 200 whose body is not JSON stops after one request. Both hosts unreachable gives two requests
// and a lost first host.
TEST_F(NodeQualityTest, HostFailovers) {
    struct Case {
        const char* name;
        PostAnswer first;
        PostAnswer second;
        std::size_t requests;
        bool first_lost;
        const char* result;  // nullptr: "the server does not answer"
    };
    const Case cases[] = {
        {"503 then ok",
         {false, 503, ""},
         {false, 200, R"({"ok":true})"},
         2,
         true,
         R"({"ok":true})"},
        {"404 then ok",
         {false, 404, ""},
         {false, 200, R"({"ok":true})"},
         2,
         false,
         R"({"ok":true})"},
        {"not json stops",
         {false, 200, "<html>"},
         {false, 200, R"({"ok":true})"},
         1,
         false,
         nullptr},
        {"all unreachable", {true, 0, ""}, {true, 0, ""}, 2, true, nullptr},
    };
    for (const Case& c : cases) {
        // A fresh harness for each case, so a lost mark or a re-ranking cannot carry over into the
        // next one.
        NqHarness fresh;
        fresh.post.answers[kFirst] = c.first;
        fresh.post.answers[kSecond] = c.second;
        auto answer = nq_api(*fresh.app, "marks", json::object(), fresh.post.fn());
        EXPECT_EQ(fresh.post.sent.size(), c.requests) << c.name;
        if (c.result == nullptr) {
            ASSERT_FALSE(answer.ok()) << c.name;
            EXPECT_EQ(answer.error().message, "the server does not answer") << c.name;
        } else {
            ASSERT_TRUE(answer.ok()) << c.name;
            EXPECT_EQ(answer->dump(), c.result) << c.name;
        }
        // The re-measurement after a lost host runs in the background, so the ranking is read only
        // after it ends.
        fresh.app->reach().wait_background_runs();
        bool lost = false;
        for (const Probe& p : fresh.app->reach().ranking(ReachService::Api)) {
            if (p.base == kFirst) lost = p.err == "lost";
        }
        EXPECT_EQ(lost, c.first_lost) << c.name;
    }
}

// HTTPS may go to any host, but plain HTTP only to a loopback host matched whole:
// "127.0.0.1.evil.example" is refused. Other schemes are refused.
TEST(NodeQualityToken, OnlyOverHttpsOrToLoopback) {
    EXPECT_TRUE(core::token_may_go_to("https://ladder.tevra.gg"));
    EXPECT_TRUE(core::token_may_go_to("http://127.0.0.1:8080"));
    EXPECT_TRUE(core::token_may_go_to("http://localhost:1/x"));
    EXPECT_FALSE(core::token_may_go_to("http://ladder.tevra.gg"));
    EXPECT_FALSE(core::token_may_go_to("http://127.0.0.1.evil.example"));
    EXPECT_FALSE(core::token_may_go_to("ftp://127.0.0.1"));
}

}  // namespace
}  // namespace tevra::app
