/*
 * Runs the connection test as a background job and shapes its report for the page. `nettest_run`
 * checks for the game and a busy job, copies the Relay.ini text and the token, starts the job with
 * `nettest_task` as its work and then waits on a promise that the job's done callback fulfils.
 * Live progress goes out as `nettest` events, with one final event after the run. `nettest_task`
 * builds the node list, drives the core runner through `run_nettest`, adds the launcher's keys,
 * and stores, logs and uploads only uncancelled reports.
 */
#include "app/nettest/connection_test.h"

#include <future>
#include <memory>

#include "app/community/community_client.h"
#include "app/game/game.h"
#include "app/nettest/history.h"
#include "app/nettest/nettest_state.h"
#include "app/nettest/node_quality.h"
#include "app/nettest/publisher_checks.h"
#include "app/runtime/app.h"
#include "app/runtime/data_folder.h"
#include "app/runtime/version.h"
#include "base/json_read.h"
#include "core/nettest/history.h"
#include "core/nettest/report.h"
#include "core/nettest/runner.h"
#include "platform/clock.h"

namespace tevra::app {

using nlohmann::json;

json nettest_task(App& app, const core::JobRun<json>& run, const std::string& relay_ini,
                  const std::string& token, const std::string& mode, bool vpn) {
    // The setup supplies the node list, the relay port and whether that list came from the ladder
    // or the built-in set.
    RelaySetup setup = relay_setup(app, relay_ini);
    json report =
        run_nettest(app, run, setup.nodes, setup.port, core::nettest::players_of_mode(mode));
    report["vpn"] = vpn;
    report["launcher"] = launcher_version();
    report["os"] = kNettestOs;
    report["list"] = setup.ladder ? "ladder" : "builtin";

    const json& cancelled = report["cancelled"];
    // Only an explicit boolean true counts as cancelled; any other value stores, logs and may
    // upload the report.
    if (!(cancelled.is_boolean() && cancelled.get<bool>())) {
        save_nettest_history(report);
        append_nettest_log(report);
        // Only a signed-in player uploads. A failed call or an answer without "ok": true leaves
        // the report without "nq_marks".
        if (!token.empty()) {
            auto answer = nq_call(app, token, "test", core::nettest::nettest_upload_body(report));
            if (answer && answer->is_object() && answer->value("ok", json(false)) == json(true)) {
                // An "ok" answer that has no "marks" still sets the key, to null.
                report["nq_marks"] = answer->contains("marks") ? (*answer)["marks"] : json(nullptr);
            }
        }
    }
    // These two activity-log lines are written for cancelled runs as well.
    append_log_line(core::nettest::nettest_relic_log_text(report));
    append_log_line(core::nettest::nettest_nodes_log_text(report, vpn));
    return report;
}

namespace {

// The check's last live event, sent once it is over, its run stored and the busy flag down: the
// nodes as they ended, and `done`. A page that did not start the check (reloaded while it ran,
// or a second window) learns only from this event that it may offer Start again.
json final_live_event(const json& report) {
    // Entries that are not objects are dropped; missing fields default to empty text and the
    // transport to "none".
    json nodes = json::array();
    const json& ended = base::member(report, "nodes");
    if (ended.is_array()) {
        for (const json& n : ended) {
            if (!n.is_object()) continue;
            nodes.push_back({
                {"ip", base::member_or(n, "ip", "")},
                {"name", base::member_or(n, "name", "")},
                {"phase", "done"},
                {"transport", base::member_or(n, "transport", "none")},
            });
        }
    }
    // "secs" is fixed at 60, and every node's phase is "done" whatever state it ended in.
    return {{"secs", 60}, {"nodes", std::move(nodes)}, {"done", true}};
}

}  // namespace

Answer nettest_run(App& app, const std::string& mode, bool vpn) {
    // The cached flag is read first, so the process table is consulted only when that flag is
    // false.
    if (app.game_running_state.load() || is_game_running(app)) return json{{"skipped", "game"}};
    core::Job<json>& job = app.nettest.connection_test;
    // This is a quick early answer; when two calls race, `job.start` below still decides which one
    // runs.
    if (job.working()) return json{{"skipped", "busy"}};
    const std::string relay_ini = relay_ini_text(app);
    const std::string token = stored_token(app);
    // The report and the outcome come back through the done callback, which ends the run.
    auto report = std::make_shared<json>();
    // The report and the promise live in shared pointers, so they stay alive for as long as the
    // job's stored callbacks hold them.
    auto finished = std::make_shared<std::promise<Status>>();
    std::future<Status> outcome = finished->get_future();
    Status started = job.start(
        [&app, report, relay_ini, token, mode, vpn](const core::JobRun<json>& run) -> Status {
            *report = nettest_task(app, run, relay_ini, token, mode, vpn);
            return {};
        },
        [&app](const json& live) { app.emit_event("nettest", live); },
        [finished](const Status& ended) { finished->set_value(ended); });
    if (!started) {
        // Another call started a test meanwhile.
        if (job.working()) return json{{"skipped", "busy"}};
        return started.error();
    }
    // Blocks this worker until the done callback sets the outcome, which takes roughly the whole
    // test.
    Status ended = outcome.get();
    app.emit_event("nettest", final_live_event(*report));
    // The final event has already been sent, so a page still sees "done" even when the run ended
    // with an error.
    if (!ended) return ended.error();
    return std::move(*report);
}

json nettest_cancel(App& app) {
    app.nettest.connection_test.cancel();
    return nullptr;
}

json nettest_history(App& app) {
    json runs = json::array();
    // The history comes back newest first and is passed on in that order.
    for (json& r : read_nettest_history()) runs.push_back(std::move(r));
    return {
        {"runs", std::move(runs)},
        {"busy", app.nettest.connection_test.working()},
        {"nodes", nettest_builtin_addresses(app)},
        {"lobby_ports", {47443, 47445}},
    };
}

}  // namespace tevra::app

namespace tevra::app {

json run_nettest(App& app, const core::JobRun<json>& run, const std::vector<CheckNode>& nodes,
                 std::uint16_t port, std::uint8_t players) {
    core::nettest::RunnerInput input;
    // Each check node contributes its IPv4 value, its address text and its name to the runner
    // input.
    for (const CheckNode& n : nodes) input.nodes.push_back({n.ipv4, n.ip, n.name});
    input.port = port;
    input.players = players;
    input.timings = app.timings().nettest();
    // Half a second, scaled by the timings, with a floor of 100 ms; a scale that gives 40 ms still
    // reports every 100 ms.
    input.live_period = std::max(app.timings().scaled(std::chrono::milliseconds(500)),
                                 std::chrono::milliseconds(100));
    core::nettest::RunnerHooks hooks;
    // The runner polls the job's own cancel flag, so `nettest_cancel` reaches it directly.
    hooks.cancel_request = run.cancel_flag().get();
    // Live payloads go through the job's progress, which `nettest_run` forwards as `nettest`
    // events.
    hooks.emit_live = [&run](const json& payload) { run.progress(payload); };
    // The direct test uses every configured game-server address, unlike the page's probe, which
    // uses a subset.
    hooks.publisher_test = [&app](const std::atomic<bool>& cancel) {
        return core::nettest::relic_direct_test(publisher_direct_targets(app.endpoints()),
                                                publisher_timings(app.timings()),
                                                core::nettest::leaderboard_get_http, &cancel);
    };
    hooks.unix_now = [] { return platform::system_clock().unix_seconds(); };
    return core::nettest::run_nettest(input, hooks);
}

}  // namespace tevra::app
