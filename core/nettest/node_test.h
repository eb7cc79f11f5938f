// The relay node test, the body of one node thread of the connection test: five UDP pings, a
// 40-packet burst (one node at a time, under the test's burst lock), a timed TCP connect, the
// start barrier shared by all node threads, then the relay stream test. It never fails: every
// failure becomes a value of the node's record. The cancel flag, the burst lock, the barrier and
// the node's live state are shared with the runner and the other node threads; everything else
// belongs to the thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include <nlohmann/json.hpp>

#include "core/nettest/nettest_timings.h"
#include "core/nettest/stream_test.h"

namespace tevra::core::nettest {

// `total` node threads; each increments `arrived` when it reaches the barrier.
struct StartBarrier {
    std::atomic<std::uint64_t> total{0};
    std::atomic<std::uint64_t> arrived{0};
};

struct NodeTestInput {
    std::uint32_t ip = 0;
    std::uint16_t port = 0;
    std::uint8_t players = 2;
    std::uint32_t game_secs = 60;
    // Shared with the runner and the other node threads; they outlive the thread.
    const std::atomic<bool>* cancel = nullptr;
    std::mutex* burst_lock = nullptr;
    NodeLive* live = nullptr;
    StartBarrier* barrier = nullptr;
    NettestTimings timings;
};

// The node's complete record: ip, ping {n, best, med, relay_ms}, burst {got, tail, n, usable},
// tcp {connect_ms} (or cancelled), then the stream test's fields.
nlohmann::json relay_node_test(NodeTestInput input);

// The part before the stream test (pings, burst, TCP connect, barrier); the record it hands on.
nlohmann::json relay_node_probes(const NodeTestInput& input);

}  // namespace tevra::core::nettest
