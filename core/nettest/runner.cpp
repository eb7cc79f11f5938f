#include "core/nettest/runner.h"

#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "core/background/thread.h"
#include "core/nettest/node_test.h"
#include "core/nettest/report.h"
#include "core/nettest/stream_test.h"

namespace tevra::core::nettest {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kGameSecs = 60;

// One node's thread and what it leaves: the record, or nothing when it ended abnormally.
struct NodeRun {
    nettest::NodeLive live;
    std::optional<json> record;
    std::atomic<bool> done{false};
    std::jthread thread;
};

}  // namespace

json run_nettest(const RunnerInput& input, const RunnerHooks& hooks) {
    const std::uint64_t ts = hooks.unix_now ? hooks.unix_now() : 0;
    std::mutex burst_lock;
    nettest::StartBarrier barrier;
    barrier.total = input.nodes.size();
    std::atomic<bool> test_cancel{false};
    auto cancel_requested = [&] {
        return hooks.cancel_request != nullptr && hooks.cancel_request->load();
    };

    // The publisher's servers test. It sees the test's cancel flag, which follows the player's
    // request for as long as this runner runs.
    std::optional<json> relic;
    std::atomic<bool> relic_done{false};
    // The threads' bodies catch everything themselves: an abnormal end is the abnormal-end
    // record of the report, so the guard has nothing to log.
    std::jthread relic_thread;
    try {
        relic_thread =
            start_guarded_thread("the publisher's servers test", {}, [&](std::stop_token) {
                try {
                    if (hooks.publisher_test) relic = hooks.publisher_test(test_cancel);
                } catch (...) {
                    relic.reset();
                }
                relic_done = true;
            });
    } catch (const std::system_error&) {
        // Without a thread the publisher's record is the abnormal-end record.
    }

    std::vector<std::unique_ptr<NodeRun>> runs;
    for (std::size_t i = 0; i < input.nodes.size(); ++i)
        runs.push_back(std::make_unique<NodeRun>());
    for (std::size_t i = 0; i < input.nodes.size(); ++i) {
        NodeRun& run = *runs[i];
        nettest::NodeTestInput node_input;
        node_input.ip = input.nodes[i].ipv4;
        node_input.port = input.port;
        node_input.players = input.players;
        node_input.game_secs = kGameSecs;
        node_input.cancel = &test_cancel;
        node_input.burst_lock = &burst_lock;
        node_input.live = &run.live;
        node_input.barrier = &barrier;
        node_input.timings = input.timings;
        try {
            run.thread =
                start_guarded_thread("a relay node test", {}, [&run, node_input](std::stop_token) {
                    try {
                        run.record = nettest::relay_node_test(node_input);
                    } catch (...) {
                        run.record.reset();
                    }
                    run.done = true;
                });
        } catch (const std::system_error&) {
            // A node without a thread still counts at the barrier, so the others do not wait.
            barrier.arrived.fetch_add(1);
            run.done = true;
        }
    }

    // Live loop while a node thread runs.
    const auto started = Clock::now();
    bool cancel_reached_nodes = false;
    auto any_running = [&] {
        for (const auto& run : runs) {
            if (!run->done.load()) return true;
        }
        return false;
    };
    while (any_running()) {
        if (cancel_requested()) {
            test_cancel = true;
            cancel_reached_nodes = true;
        }
        std::vector<LiveNode> live;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            nettest::NodeLiveState s = runs[i]->live.copy();
            live.push_back({input.nodes[i].ip, input.nodes[i].name, s.phase, s.transport, s.secs,
                            s.rtt, s.turn, s.pauses});
        }
        const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
        if (hooks.emit_live) {
            try {
                hooks.emit_live(live_event_payload(elapsed, live));
            } catch (...) {
                // A failed event is dropped; the test goes on.
            }
        }
        // Sleep in short steps so that the end of the last node is seen soon.
        const auto next = Clock::now() + input.live_period;
        while (Clock::now() < next && any_running()) {
            if (cancel_requested() && !test_cancel.load()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    std::vector<json> records;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (runs[i]->thread.joinable()) runs[i]->thread.join();
        json record = runs[i]->record ? std::move(*runs[i]->record)
                                      : failed_node_record(input.nodes[i].ip, input.nodes[i].name);
        record["name"] = input.nodes[i].name;
        records.push_back(std::move(record));
    }

    // The publisher's test may still run; a cancel now stops it too, but does not mark the report
    // as cancelled: the node results are whole.
    if (relic_thread.joinable()) {
        while (!relic_done.load()) {
            if (cancel_requested()) test_cancel = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        relic_thread.join();
    }
    json relic_record = relic ? std::move(*relic) : failed_relic_record();
    return build_report_core(ts, std::move(relic_record), input.players, input.port,
                             cancel_reached_nodes, std::move(records));
}

}  // namespace tevra::core::nettest
