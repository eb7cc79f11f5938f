// The network-check commands' guards through the dispatcher: the game running, a check already
// running, the cancel request, the history answer over a broken nettest.json. No network.
#include <gtest/gtest.h>

#include <thread>

#include "app/game/game_host.h"
#include "app/nettest/nettest_state.h"
#include "platform/processes.h"
#include "tests/support/app_harness.h"

namespace tevra::app {
namespace {

using nlohmann::json;

class NettestCommands : public ::testing::Test {
protected:
    // Starts a connection test run that holds until it is cancelled, as a long test would.
    void hold_a_connection_test() {
        ASSERT_TRUE(app.nettest.connection_test
                        .start(
                            [](const core::JobRun<json>& run) -> Status {
                                while (!run.cancelled()) std::this_thread::yield();
                                return Error{ErrorKind::Cancelled, "stopped"};
                            },
                            {}, {})
                        .ok());
    }

    // An empty process list: game processes of other tests on this machine are not seen.
    NettestCommands() {
        std::filesystem::create_directories(home / "proc");
        app.game_host.processes = std::make_shared<platform::ProcFsProcessTable>(home / "proc");
    }
    Answer call(std::string_view name, const json& args = json::object()) {
        return harness.call(name, args);
    }
    test::AppHarness harness{Endpoints::built_in(), Timings{0.01}};
    App& app = harness.app();
    const std::filesystem::path& home = harness.home();
};

TEST_F(NettestCommands, GameRunningSkipsAndLeavesTheFlags) {
    app.game_running_state = true;
    EXPECT_EQ(call("nettest_run", {{"mode", "1v1"}, {"vpn", false}})->dump(),
              R"({"skipped":"game"})");
    EXPECT_FALSE(app.nettest.connection_test.running());
    EXPECT_EQ(call("relic_probe")->dump(), R"({"problem":false,"skipped":"game"})");
    EXPECT_EQ(call("game_net_check")->dump(), R"({"skipped":"game"})");
    EXPECT_FALSE(app.nettest.game_net_busy.load());
}

TEST_F(NettestCommands, BusySkips) {
    hold_a_connection_test();
    app.nettest.game_net_busy = true;
    EXPECT_EQ(call("nettest_run", {{"mode", "1v1"}, {"vpn", false}})->dump(),
              R"({"skipped":"busy"})");
    EXPECT_EQ(call("game_net_check")->dump(), R"({"skipped":"busy"})");
    EXPECT_TRUE(app.nettest.connection_test.running());
    EXPECT_TRUE(app.nettest.game_net_busy.load());
    EXPECT_EQ(call("nettest_history")->at("busy"), true);
    app.nettest.connection_test.stop();
    EXPECT_EQ(call("nettest_history")->at("busy"), false);
}

TEST_F(NettestCommands, CancelArgumentsAndHistory) {
    // Without a test it answers null all the same; with one, the test's run is told to stop.
    EXPECT_EQ(call("nettest_cancel")->dump(), "null");
    hold_a_connection_test();
    EXPECT_EQ(call("nettest_cancel")->dump(), "null");
    EXPECT_EQ(app.nettest.connection_test.wait().error().kind, ErrorKind::Cancelled);
    EXPECT_FALSE(call("nettest_run", {{"mode", "1v1"}}).ok());
    EXPECT_EQ(call("nq_api", {{"verb", "test"}, {"body", json::object()}}).error().message,
              "unknown call");

    std::filesystem::create_directories(home / "data/TevraLauncher");
    test::write_file(home / "data/TevraLauncher/nettest.json", R"({"runs":[1]})");
    json history = *call("nettest_history");
    EXPECT_EQ(history["runs"], json::array());
    EXPECT_EQ(history["lobby_ports"], json({47443, 47445}));
    EXPECT_EQ(history["nodes"].size(), 4u);
}

}  // namespace
}  // namespace tevra::app
