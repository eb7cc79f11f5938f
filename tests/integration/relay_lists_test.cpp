// The relay lists as the application reads them: the signed ladder list through the community
// call pattern against the fake service, Relay.ini's port and nodes in the merged list.
#include <gtest/gtest.h>

#include "app/nettest/relay_lists.h"
#include "app/runtime/app.h"
#include "app/servers/host_lists.h"
#include "tests/support/fake_community.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_keys.h"

namespace tevra::app {
namespace {

// Env gives each test a temporary home with XDG_DATA_HOME pointed into it, a fresh key pair, and a
// fake community service whose relays route returns `answer`, signed over a compact form of the
// list. The App built on it asks only the fake's hosts, has no mirrors and trusts that key, with
// three built-in relay nodes. The tests fetch the ladder list through it, merge that list with
// Relay.ini's nodes, and read the port.
struct Env {
    test::TempDir home;
    test::ScopedEnv data{"XDG_DATA_HOME", (home / "data").string()};
    test::TestKeyPair key = test::TestKeyPair::generate();
    test::FakeCommunity fake;
    std::unique_ptr<App> app;
    std::string answer;

    // `signed_relays`: the compact form the service signs; `relays_json`: as the answer writes it.
    Env(std::string relays_json, const std::string& signed_relays) {
        // The signed text orders the keys differently and spaces the list differently from the
        // answer, yet the first test expects the list to be accepted.
        auto signed_text = "{\"v\":1,\"relays\":" + signed_relays + ",\"ts\":42}";
        answer = "{\"ts\":42,\"v\":1,\"relays\":" + relays_json + ",\"sig\":\"" +
                 key.sign(signed_text) + "\"}";
        fake.get("/ladder/api/relays",
                 [this](const httplib::Request&, httplib::Response& res, int) {
                     res.set_content(answer, "application/json");
                 });
        auto hosts = fake.start();
        Endpoints e = Endpoints::built_in();
        e.api_hosts = hosts;
        e.mirrors = {};
        e.config_public_key = key.public_key_text();
        e.relay_nodes = {{0x7F000002, "Poland"}, {0x7F000003, "Germany"}, {0x7F000004, "Moscow"}};
        Timings t;
        t.time_scale = 0.02;
        app = std::make_unique<App>(e, t);
        // Clearing the learned hosts leaves the fake's hosts as the only ones asked.
        app->host_lists().set_learned_api_hosts({});
    }
};

TEST(RelayLists, SignedListFromTheSecondHostWhenTheFirstIsDown) {
    Env env(R"([{"name":"Frankfurt","ip":"127.0.0.3"}, {"ip":"127.0.0.9","name":"New"}])",
            R"([{"ip":"127.0.0.3","name":"Frankfurt"},{"ip":"127.0.0.9","name":"New"}])");
    // Host 0 answers 503, so the fetch moves on to the second host; the two requests checked below
    // show it.
    env.fake.fail(0, "/ladder/api/relays", 503);
    auto ladder = fetch_relay_list(*env.app);
    ASSERT_TRUE(ladder);
    ASSERT_EQ(ladder->size(), 2u);
    EXPECT_EQ(env.fake.requests_to("/ladder/api/relays").size(), 2u);

    core::nettest::RelayIni ini =
        core::nettest::parse_relay_ini("[relay]\nport=47555\nnodes=127.0.0.9,127.0.0.10\n");
    auto merged = merged_relay_list(*env.app, *ladder, ini);
    // Five entries: the three built-in nodes (.2, .3, .4), ladder-only .9 and ini-only .10.
    // Ladder's .3 and ini's .9 fold into earlier entries, so .3 takes the name Frankfurt but keeps
    // src "builtin".
    ASSERT_EQ(merged.size(), 5u);
    EXPECT_EQ(merged[1].name, "Frankfurt");
    EXPECT_EQ(merged[1].src, "builtin");
    EXPECT_EQ(merged[3].src, "ladder");
    EXPECT_EQ(merged[4].src, "ini");
    EXPECT_EQ(relay_port(*env.app, ini), 47555);
    EXPECT_EQ(relay_port(*env.app, {}), 47100);
}

TEST(RelayLists, AChangedListIsRefusedAndNoOtherHostAsked) {
    Env env(R"([{"ip":"127.0.0.9","name":"New"}])", R"([{"ip":"127.0.0.9","name":"New"}])");
    // Editing the answer after signing breaks the signature; a single request shows a refused list
    // is not retried on another host.
    env.answer.replace(env.answer.find("127.0.0.9"), 9, "127.0.0.8");
    EXPECT_FALSE(fetch_relay_list(*env.app));
    EXPECT_EQ(env.fake.requests_to("/ladder/api/relays").size(), 1u);
}

TEST(RelayLists, NoGameFolderMeansNoRelayIni) {
    Env env("[]", "[]");
    EXPECT_EQ(read_relay_ini(*env.app), "");
}

}  // namespace
}  // namespace tevra::app
