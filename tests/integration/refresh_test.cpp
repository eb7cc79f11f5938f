// The configuration refresh against loopback mirrors: what is taken, what is kept, and the exact
// error texts of the failures.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/runtime/app.h"
#include "app/runtime/data_folder.h"
#include "app/runtime/settings.h"
#include "app/servers/host_lists.h"
#include "app/servers/reach.h"
#include "app/servers/refresh.h"
#include "core/config/launcher_config.h"
#include "tests/support/fake_shell.h"
#include "tests/support/scripted_host.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_keys.h"

namespace tevra::app {
namespace {

using nlohmann::json;
using Strings = std::vector<std::string>;

// The configuration from an earlier good refresh, which every failing refresh must leave in place.
const std::string kOldConfig =
    R"({"schema": 1, "title": "old", "api_hosts": ["https://old.example"]})";
// The newlines and trailing slash matter: the cached file must match these bytes exactly, while
// the host list gets the API host without its slash.
const std::string kNewConfig =
    "{\"schema\": 2,\n \"title\": \"new\",\n \"api_hosts\": [\"https://api.example/\", "
    "\"http://plain.example\"]}\n";

// Serves a configuration and its signature as the two files a refresh downloads from one mirror.
void serve(test::ScriptedHost& host, const std::string& json, const std::string& sig) {
    host.put("launcher.json", json);
    host.put("launcher.json.sig", sig);
}

class RefreshTest : public ::testing::Test {
protected:
    // HOME and XDG_DATA_HOME point into the temporary folder, so data_dir() and the saved settings
    // land there and vanish with it.
    RefreshTest()
        : home_env("HOME", home.path().string()),
          data_env("XDG_DATA_HOME", (home.path() / "data").string()),
          key(test::TestKeyPair::generate()) {
        Endpoints e = Endpoints::built_in();
        e.mirrors = {a.base(), b.base()};
        e.api_hosts = {"https://builtin.example"};
        // The public key is given with a trailing CRLF, and refreshes still verify with it.
        e.config_public_key = key.public_key_text() + "\r\n";
        app = std::make_unique<App>(e, Timings{});
        app->attach_shell(&shell);
        // The state of an earlier good refresh: cached pair, configuration in use, last mirror.
        old_sig = key.sign(kOldConfig);
        // Writes the old configuration and its signature as the cached pair.
        EXPECT_TRUE(write_cached_launcher_config(data_dir(), kOldConfig, old_sig).ok());
        app->launcher_config.set(*core::read_launcher_config(kOldConfig));
        app->user_settings.lock()->last_mirror = "https://earlier.example/";
        // A measurement run just began (it measured nothing): demotions schedule no new run, so
        // the ranking shows them as they are.
        app->reach().probe_hosts(ReachService::Mirrors, {});
    }

    // The refresh changed nothing but `last_error`.
    void expect_kept(const std::string& error) {
        // A failed refresh must change only last_error: cached files, configuration in use and
        // last mirror all stay as set up in the constructor.
        EXPECT_EQ(app->last_error.copy(), error);
        EXPECT_EQ(test::read_text(data_dir() / "launcher.json"), kOldConfig);
        EXPECT_EQ(test::read_text(data_dir() / "launcher.json.sig"), old_sig);
        ASSERT_TRUE(app->launcher_config.copy().has_value());
        EXPECT_EQ(*app->launcher_config.copy(), *core::read_launcher_config(kOldConfig));
        EXPECT_EQ(app->user_settings.copy().last_mirror, "https://earlier.example/");
    }

    // Collects the text of each "net" event, the tab-separated lines that report each try and
    // failure against a mirror.
    Strings net_lines() {
        Strings out;
        for (const auto& [name, payload] : shell.record().events) {
            if (name == "net") out.push_back(payload.get<std::string>());
        }
        return out;
    }

    test::TempDir home;
    test::ScopedEnv home_env;
    test::ScopedEnv data_env;
    test::TestKeyPair key;
    test::ScriptedHost a, b;
    test::FakeShell shell;
    std::unique_ptr<App> app;
    std::string old_sig;
};

TEST_F(RefreshTest, SecondMirrorServesAfterTheFirstFails) {
    // Mirror a answers 503 to every request, so the refresh must fall through to b.
    a.set_status_override(503);
    // The signature has a trailing newline; it still verifies and is cached exactly as served.
    std::string sig = key.sign(kNewConfig) + "\n";
    serve(b, kNewConfig, sig);
    // An error left by an earlier failure must be cleared by a successful refresh.
    app->last_error.set("Network: an earlier update failed");

    json status = refresh(*app);

    EXPECT_EQ(status["config_loaded"], true);
    EXPECT_EQ(status["config"]["title"], "new");
    EXPECT_EQ(status["last_error"], "");
    EXPECT_EQ(app->last_error.copy(), "");
    EXPECT_EQ(test::read_text(data_dir() / "launcher.json"), kNewConfig);
    EXPECT_EQ(test::read_text(data_dir() / "launcher.json.sig"), sig);
    EXPECT_EQ(app->user_settings.copy().last_mirror, b.base());
    // The successful mirror is written to settings.json as well, not only kept in memory.
    EXPECT_EQ(load_settings_from(data_dir()).last_mirror, b.base());
    EXPECT_EQ(app->host_lists().api_host_list(),
              (Strings{"https://builtin.example", "https://api.example"}));
    // The API probe targets are replaced by the refreshed host list.
    EXPECT_EQ(app->reach().reach_targets(ReachService::Api), app->host_lists().api_host_list());
    // The signature was fetched from the mirror that served launcher.json.
    EXPECT_EQ(net_lines(),
              (Strings{"try\t" + a.host() + "\t1\t2", "fail\t" + a.host() + "\tHTTP 503",
                       "try\t" + b.host() + "\t2\t2", "try\t" + b.host() + "\t1\t2"}));
    // The first mirror in rank order was demoted.
    auto ranking = app->reach().ranking(ReachService::Mirrors);
    ASSERT_FALSE(ranking.empty());
    // Mirror a is demoted to the end of the mirror ranking with no time and the error "lost".
    EXPECT_EQ(ranking.back(), (Probe{a.base(), std::nullopt, "lost"}));
    // A restart reads the new pair.
    Settings settings = load_settings_from(data_dir());
    EXPECT_EQ(settings.last_mirror, b.base());
}

// One way to break a refresh, named for the generated test name.
struct FailureCase {
    const char* name;
    // Sets up the two mirrors; answers the expected `last_error`.
    std::function<std::string(test::ScriptedHost&, test::ScriptedHost&, const test::TestKeyPair&)>
        arrange;
};

class RefreshFailureTest : public RefreshTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(RefreshFailureTest, KeepsEverythingAndSaysWhy) {
    // arrange sets up both mirrors and returns the exact last_error that refresh must report.
    std::string expected = GetParam().arrange(a, b, key);
    json status = refresh(*app);
    expect_kept(expected);
    EXPECT_EQ(status["last_error"], expected);
    EXPECT_EQ(status["config"]["title"], "old");
    // The first mirror in rank order is reported lost after any failure.
    auto ranking = app->reach().ranking(ReachService::Mirrors);
    ASSERT_FALSE(ranking.empty());
    EXPECT_EQ(ranking.back(), (Probe{a.base(), std::nullopt, "lost"}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefreshFailureTest,
    ::testing::Values(
        FailureCase{"no_mirror_answers",
                    [](test::ScriptedHost& a, test::ScriptedHost& b, const test::TestKeyPair&) {
                        // Both mirrors answer with errors; the message names b, the last mirror
                        // tried, and its status.
                        a.set_status_override(503);
                        b.set_status_override(500);
                        return "offline: Network: " + b.host() +
                               ": the download server answered with an error (HTTP 500)";
                    }},
        FailureCase{"no_mirror_has_the_file",
                    [](test::ScriptedHost& a, test::ScriptedHost& b, const test::TestKeyPair&) {
                        // Both mirrors lack the file; the 404 gets its own wording distinct from
                        // other HTTP errors.
                        a.set_status_override(404);
                        b.set_status_override(404);
                        return "offline: Network: " + b.host() +
                               ": the download server has no such file (HTTP 404)";
                    }},
        FailureCase{"signature_of_another_mirrors_file",
                    [](test::ScriptedHost& a, test::ScriptedHost& b, const test::TestKeyPair& key) {
                        // Mirror a has the new file without a signature, while b serves a
                        // correctly signed but different file, so neither file is accepted.
                        a.put("launcher.json", kNewConfig);
                        std::string other = "{\"schema\": 3}";
                        serve(b, other, key.sign(other));
                        return std::string(
                            "offline: launcher.json signature is invalid — ignoring this "
                            "mirror's data");
                    }},
        FailureCase{"signed_by_another_key",
                    [](test::ScriptedHost& a, test::ScriptedHost&, const test::TestKeyPair&) {
                        // Signed by a freshly generated key that differs from the configured
                        // public key, so verification fails.
                        serve(a, kNewConfig, test::TestKeyPair::generate().sign(kNewConfig));
                        return std::string(
                            "offline: launcher.json signature is invalid — ignoring this "
                            "mirror's data");
                    }},
        FailureCase{"valid_signature_over_a_refused_file",
                    [](test::ScriptedHost& a, test::ScriptedHost&, const test::TestKeyPair& key) {
                        // The signature is valid but the schema is a string, so the file is
                        // refused when it is read.
                        std::string bad = "{\"schema\": \"2\"}";
                        serve(a, bad, key.sign(bad));
                        return std::string(
                            "offline: launcher.json: invalid type: string \"2\", expected u32 at "
                            "line 1 column 12");
                    }},
        FailureCase{"byte_order_mark",
                    [](test::ScriptedHost& a, test::ScriptedHost&, const test::TestKeyPair& key) {
                        std::string bom = "\xEF\xBB\xBF{}";
                        serve(a, bom, key.sign(bom));
                        return std::string(
                            "offline: launcher.json: expected value at line 1 column 1");
                    }}),
    [](const auto& info) { return info.param.name; });

TEST_F(RefreshTest, RefreshesRunOneAfterTheOther) {
    // The first refresh has asked for both files of the older configuration and waits for the slow
    // answers when the mirror is given a newer one and a second refresh starts: the newer
    // configuration must be the one that stays.
    std::string older = "{\"schema\": 5}";
    std::string newer = "{\"schema\": 6}";
    serve(a, older, key.sign(older));
    // Slows the answers to 300 ms so the first refresh is still waiting when the files change.
    a.set_delay(std::chrono::milliseconds(300));
    std::thread first([&] { refresh(*app); });
    while (a.requests().size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    serve(a, newer, key.sign(newer));
    a.set_delay(std::chrono::milliseconds(0));
    // The second refresh starts while the first is waiting; because refreshes run one after the
    // other, it fetches the newer pair and its result is the one kept.
    std::thread second([&] { refresh(*app); });
    first.join();
    second.join();
    EXPECT_EQ(app->launcher_config.copy()->schema, 6u);
    EXPECT_EQ(test::read_text(data_dir() / "launcher.json"), newer);
}

TEST_F(RefreshTest, NoMirrorsConfigured) {
    Endpoints e = Endpoints::built_in();
    e.mirrors = {};
    // An app with no mirrors, built separately from the fixture's app so nothing is cached for it.
    App bare(e, Timings{});
    bare.attach_shell(&shell);
    json status = refresh(bare);
    EXPECT_EQ(status["last_error"], "offline: Network: no mirrors configured");
    // No configuration was ever set for this app, and no mirror was tried, so no net lines were
    // sent.
    EXPECT_EQ(status["config"], nullptr);
    EXPECT_TRUE(net_lines().empty());
}

}  // namespace
}  // namespace tevra::app
