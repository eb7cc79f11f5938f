// The page's ranking commands through the dispatcher, against loopback mirrors and hosts.
#include <gtest/gtest.h>

#include "app/runtime/data_folder.h"
#include "app/runtime/settings.h"
#include "app/servers/host_lists.h"
#include "app/servers/reach.h"
#include "app/servers/reach_commands.h"
#include "core/config/launcher_config.h"
#include "tests/support/app_harness.h"
#include "tests/support/scripted_host.h"

namespace tevra::app {
namespace {

using nlohmann::json;

class ReachCommandsTest : public ::testing::Test {
protected:
    // Starts from the built-in endpoints and replaces only the mirror and API host lists, so every
    // other built-in value stays.
    static Endpoints endpoints(const std::vector<std::string>& mirrors,
                               const std::vector<std::string>& api) {
        Endpoints e = Endpoints::built_in();
        e.mirrors = mirrors;
        e.api_hosts = api;
        return e;
    }
};

// With no hosts at all, a check measures nothing but still flips both groups from unchecked to
// checked with empty lists.
TEST_F(ReachCommandsTest, EmptyRankingsBeforeAndAfterAnEmptyCheck) {
    test::AppHarness harness(endpoints({}, {}));
    auto before = harness.call("net_status");
    ASSERT_TRUE(before.ok());
    EXPECT_EQ(before->dump(),
              R"({"api":{"checked":false,"list":[]},"data":{"checked":false,"list":[]}})");
    auto after = harness.call("net_check");
    ASSERT_TRUE(after.ok());
    EXPECT_EQ(after->dump(),
              R"({"api":{"checked":true,"list":[]},"data":{"checked":true,"list":[]}})");
}

TEST_F(ReachCommandsTest, CheckMeasuresBothGroups) {
    test::ScriptedHost good, bad, api("/");
    // The good mirror returns 20000 bytes and the bad one only 2, which the probe rejects as a
    // short answer with that byte count.
    good.put("launcher.json", std::string(20000, '{'));
    bad.put("launcher.json", "{}");
    api.serve_message_probe();
    std::string api_base = "http://" + api.host();
    test::AppHarness harness(endpoints({bad.base(), good.base()}, {api_base}));
    App& app = harness.app();
    app.host_lists().mirror_bases("", nullptr);
    // Clears the learned API hosts, so the only community host measured is api_base.
    app.host_lists().set_learned_api_hosts({});

    auto status = harness.call("net_check");
    ASSERT_TRUE(status.ok());
    const json& data = (*status)["data"];
    EXPECT_TRUE(data["checked"].get<bool>());
    ASSERT_EQ(data["list"].size(), 2u);
    // The good mirror ranks first although it was listed second, because hosts that answered come
    // before failures.
    EXPECT_EQ(data["list"][0]["base"], good.base());
    EXPECT_TRUE(data["list"][0]["ms"].is_number());
    EXPECT_EQ(data["list"][0]["err"], "");
    EXPECT_EQ(data["list"][1]["base"], bad.base());
    EXPECT_TRUE(data["list"][1]["ms"].is_null());
    EXPECT_EQ(data["list"][1]["err"], "short answer (2 bytes)");
    const json& api_list = (*status)["api"]["list"];
    ASSERT_EQ(api_list.size(), 1u);
    EXPECT_EQ(api_list[0]["base"], api_base);
    EXPECT_TRUE(api_list[0]["ms"].is_number()) << api_list[0]["err"];
    // The community host is probed once, on the message path with after=0, limit=120 and room=all.
    EXPECT_EQ(api.requests(),
              std::vector<std::string>{"ladder/api/c/msgs?after=0&limit=120&room=all"});

    // net_status answers the same rankings without measuring again.
    auto again = harness.call("net_status");
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, *status);
    // The good mirror saw a single request, so net_status reused the earlier rankings.
    EXPECT_EQ(good.requests().size(), 1u);
}

TEST_F(ReachCommandsTest, EveryRunIsSavedAndSentAsNetRank) {
    test::ScriptedHost mirror, api("/");
    mirror.put("launcher.json", std::string(16384, ' '));
    api.serve_message_probe();
    std::string api_base = "http://" + api.host();
    test::AppHarness harness(endpoints({mirror.base()}, {api_base}));
    App& app = harness.app();
    test::FakeShell& shell = harness.shell();
    // Routes every finished probe run into a net_rank event, so the shell's event record shows one
    // entry per run.
    app.reach().set_probe_hook(
        [&app](ReachService s, const std::vector<Probe>& r) { emit_net_rank(app, s, r); });
    app.host_lists().mirror_bases("", nullptr);

    // Only the community hosts: net_data stays as it was.
    app.user_settings.lock()->net_data = {Probe{"https://saved/", 3, ""}};
    app.reach().probe_hosts(ReachService::Api, {api_base});
    Settings saved = load_settings_from(data_dir());
    ASSERT_EQ(saved.net_api.size(), 1u);
    EXPECT_EQ(saved.net_api[0].base, api_base);
    EXPECT_TRUE(saved.net_api[0].ms.has_value());
    EXPECT_EQ(saved.net_data, (std::vector<Probe>{Probe{"https://saved/", 3, ""}}));
    auto events = shell.record().events;
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, "net_rank");
    // The event payload is the full status of both groups, the same value reach_status returns.
    EXPECT_EQ(events[0].second, app.reach().reach_status());
    EXPECT_EQ(events[0].second["api"]["list"][0]["base"], api_base);

    // net_check: one event per group, both lists saved.
    auto status = harness.call("net_check");
    ASSERT_TRUE(status.ok());
    events = shell.record().events;
    // net_check adds two events, one per group; the last one carries the final status that the
    // command also returns.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1].first, "net_rank");
    EXPECT_EQ(events[2].first, "net_rank");
    EXPECT_EQ(events[2].second, *status);
    saved = load_settings_from(data_dir());
    ASSERT_EQ(saved.net_data.size(), 1u);
    EXPECT_EQ(saved.net_data[0].base, mirror.base());
    EXPECT_EQ(saved.net_data[0].err, "");
}

TEST_F(ReachCommandsTest, StartKeepsASavedRankingThatNothingReplaces) {
    test::ScriptedHost mirror;
    mirror.put("launcher.json", std::string(20000, ' '));
    test::AppHarness harness(endpoints({mirror.base()}, {"http://127.0.0.1:9"}));
    App& app = harness.app();
    test::FakeShell& shell = harness.shell();
    const std::vector<Probe> saved_api{Probe{"https://api.example", 40, ""}};
    {
        auto s = app.user_settings.lock();
        s->net_api = saved_api;
        s->net_data = {Probe{"https://old-mirror.example/", 10, ""}};
        // The player's own mirror is set here to show below that start_server_rankings never
        // measures it.
        s->extra_mirror = "https://own.example/";
    }

    start_server_rankings(app);
    // The ranking runs in the background; waiting for it makes the checks below see the finished
    // result.
    app.reach().wait_background_runs();

    // No configuration is cached: no community hosts to measure yet, and the saved ranking stays
    // (in memory and in settings.json) instead of being replaced by an empty one.
    EXPECT_TRUE(app.reach().reach_targets(ReachService::Api).empty());
    EXPECT_EQ(app.reach().ranking(ReachService::Api), saved_api);
    EXPECT_TRUE(app.reach().checked(ReachService::Api));
    EXPECT_EQ(load_settings_from(data_dir()).net_api, saved_api);
    // The mirrors were measured: the built-in one, never the player's own.
    EXPECT_EQ(app.reach().reach_targets(ReachService::Mirrors),
              std::vector<std::string>{mirror.base()});
    auto data = load_settings_from(data_dir()).net_data;
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(data[0].base, mirror.base());
    EXPECT_TRUE(data[0].ms.has_value());
    // One net_rank per group.
    int ranks = 0;
    // Each event named net_rank adds 1, since the bool comparison converts to 0 or 1.
    for (const auto& [name, payload] : shell.record().events) ranks += name == "net_rank";
    EXPECT_EQ(ranks, 2);
}

TEST_F(ReachCommandsTest, StartWithACachedConfigurationMeasuresItsHosts) {
    test::AppHarness harness(endpoints({"http://127.0.0.1:9/"}, {"http://127.0.0.1:9"}));
    App& app = harness.app();
    // The cached configuration adds its own mirror and API host on top of the built-in ones.
    app.launcher_config.set(*core::read_launcher_config(
        R"({"mirrors": ["http://127.0.0.1:9/cfg/"], "api_hosts": ["https://127.0.0.1:9/"]})"));
    start_server_rankings(app);
    app.reach().wait_background_runs();
    // API targets list the built-in host first, then the configuration's, with its trailing slash
    // dropped.
    EXPECT_EQ(app.reach().reach_targets(ReachService::Api),
              (std::vector<std::string>{"http://127.0.0.1:9", "https://127.0.0.1:9"}));
    // Mirror targets list the configuration's mirror before the built-in one, and both keep their
    // trailing slashes.
    EXPECT_EQ(app.reach().reach_targets(ReachService::Mirrors),
              (std::vector<std::string>{"http://127.0.0.1:9/cfg/", "http://127.0.0.1:9/"}));
    // Both API hosts are ranked even though neither answers, since failures are kept in the
    // ranking too.
    EXPECT_EQ(app.reach().ranking(ReachService::Api).size(), 2u);
}

}  // namespace
}  // namespace tevra::app
