// The configuration refresh through the real tevra-headless program against two loopback mirrors,
// and a restart that starts with what the refresh cached.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/runtime/settings.h"
#include "tests/support/bridge_events.h"
#include "tests/support/headless_process.h"
#include "tests/support/scripted_host.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_keys.h"

namespace tevra::app {
namespace {

using nlohmann::json;
using Strings = std::vector<std::string>;

Strings net_lines(const test::BridgeEvents& events) {
    Strings out;
    for (const auto& [name, payload] : events.events()) {
        if (name == "net" && payload.is_string()) out.push_back(payload.get<std::string>());
    }
    return out;
}

TEST(HeadlessRefresh, FetchesThroughTheSecondMirrorCachesAndStartsConfigured) {
    const auto program = test::HeadlessProcess::binary(TEVRA_BINARY_DIR);
    if (!program) GTEST_SKIP() << "tevra-headless is not built";
    test::TempDir home;
    auto key = test::TestKeyPair::generate();
    test::ScriptedHost first, second, api("/");
    first.set_status_override(503);
    api.serve_message_probe();
    const std::string config =
        "{\"schema\": 3,\r\n \"title\": {\"en\": \"Tevra\", \"ru\": \"Тевра\"},\r\n"
        " \"channels\": [{\"id\": \"main\", \"version\": \"7\", \"default\": true}]}";
    const std::string sig = key.sign(config) + "\r\n";
    second.put("launcher.json", config);
    second.put("launcher.json.sig", sig);
    json endpoints = {{"mirrors", {first.base(), second.base()}},
                      {"api_hosts", {"http://" + api.host()}},
                      {"config_public_key", key.public_key_text()},
                      {"updater_endpoints", json::array()},
                      {"time_scale", 1.0}};

    {
        test::HeadlessProcess headless(*program, home.path(), endpoints);
        test::BridgeEvents events(headless.port(), headless.token());
        ASSERT_TRUE(events.wait_open(std::chrono::seconds(10)));
        json before = headless.invoke("get_status");
        ASSERT_EQ(before["ok"], true) << before.dump();
        EXPECT_EQ(before["value"]["config_loaded"], false);

        json answer = headless.invoke("refresh");
        ASSERT_EQ(answer["ok"], true) << answer.dump();
        const json& status = answer["value"];
        EXPECT_EQ(status.size(), 37u);
        EXPECT_EQ(status["config_loaded"], true);
        EXPECT_EQ(status["config"]["title"], (json{{"en", "Tevra"}, {"ru", "Тевра"}}));
        EXPECT_EQ(status["channel"], "main");
        EXPECT_EQ(status["target_version"], "7");
        EXPECT_EQ(status["last_error"], "");
        EXPECT_EQ(status["os"], "linux");

        // The cached pair holds exactly the served bytes.
        auto data = home.path() / "data" / "TevraLauncher";
        EXPECT_EQ(test::read_text(data / "launcher.json"), config);
        EXPECT_EQ(test::read_text(data / "launcher.json.sig"), sig);
        EXPECT_EQ(load_settings_from(data).last_mirror, second.base());

        // The mirror tries reached the page; events may trail the answer a little.
        Strings want{"try\t" + first.host() + "\t1\t2", "fail\t" + first.host() + "\tHTTP 503",
                     "try\t" + second.host() + "\t2\t2", "try\t" + second.host() + "\t1\t2"};
        for (int i = 0; i < 100 && net_lines(events).size() < want.size(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_EQ(net_lines(events), want);

        // The first measurements at start saved the mirror ranking.
        Strings saved;
        for (int i = 0; i < 200 && saved.size() < 2; ++i) {
            saved.clear();
            for (const Probe& p : load_settings_from(data).net_data) saved.push_back(p.base);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_EQ(saved, (Strings{first.base(), second.base()}));
        auto ranks = [&] {
            std::vector<json> out;
            for (const auto& [name, payload] : events.events()) {
                if (name == "net_rank") out.push_back(payload);
            }
            return out;
        };
        // A check measures both groups: one net_rank each (the first measurements at start, done
        // by now, sent theirs before).
        std::size_t before_check = ranks().size();
        json check = headless.invoke("net_check");
        ASSERT_EQ(check["ok"], true);
        for (int i = 0; i < 100 && ranks().size() < before_check + 2; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_EQ(ranks().size(), before_check + 2);
        EXPECT_EQ(ranks().back(), check["value"]);
        // The refreshed configuration learned no community host: the built-in one is measured.
        ASSERT_EQ(check["value"]["api"]["list"].size(), 1u);
        EXPECT_TRUE(check["value"]["api"]["list"][0]["ms"].is_number());
        EXPECT_EQ(headless.quit(), 0);
    }

    // A restart with every mirror gone starts with the cached configuration.
    first.set_status_override(500);
    second.set_status_override(500);
    test::HeadlessProcess again(*program, home.path(), endpoints);
    json status = again.invoke("get_status");
    ASSERT_EQ(status["ok"], true);
    EXPECT_EQ(status["value"]["config_loaded"], true);
    EXPECT_EQ(status["value"]["config"]["schema"], 3);
    EXPECT_EQ(again.quit(), 0);
}

}  // namespace
}  // namespace tevra::app
