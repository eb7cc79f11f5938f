// The relay stream test: opens a session with a relay over UDP (the DU hello), falls back to TCP
// on the same port when UDP gets no answer, plays a simulated match of one player against the
// relay (syncs, pings and turns out; ticks, echoes, relayed turns and a closing report in),
// measures it and grades it. One test runs on its node's thread and blocks it for about the
// match length plus a few seconds; it never fails: every failure becomes a value of the record.
// The node's live state is shared with the runner under its own lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/nettest/nettest_timings.h"

namespace tevra::core::nettest {

struct NodeLiveState {
    std::optional<double> rtt;   // ms
    std::optional<double> turn;  // ms
    std::string phase = "wait";
    std::string transport;
    double secs = 0;
    std::uint64_t pauses = 0;
};

// A node's live state behind its lock: written by the node thread, copied by the runner.
class NodeLive {
public:
    NodeLiveState copy() const {
        std::lock_guard lock(mutex_);
        return state_;
    }
    template <typename F>
    void update(F&& change) {
        std::lock_guard lock(mutex_);
        change(state_);
    }

private:
    mutable std::mutex mutex_;
    NodeLiveState state_;
};

struct StreamTestInput {
    // The record built so far (ip, ping, burst, tcp); the test adds its keys.
    nlohmann::json record = nlohmann::json::object();
    std::uint32_t ip = 0;
    std::uint16_t port = 0;
    std::uint8_t players = 2;
    // The requested match length in seconds (60 in the program); the played length is this
    // scaled by the timings.
    std::uint32_t game_secs = 60;
    const std::atomic<bool>* cancel = nullptr;
    NodeLive* live = nullptr;
    NettestTimings timings;
};

// The completed record: transport, du_ver, syn_ms, cancelled, secs, players, turn, rtt, hello_ms,
// stall_ms, ticks, proxy, tl, server, cut, du, verdict, why.
nlohmann::json relay_stream_test(StreamTestInput input);

// The turn rate of the simulated player (turns per second) for a number of players.
double turn_rate(std::uint8_t players);

// The traffic generator: xorshift64 (13, 7, 17), draws in [0, 1).
class TrafficGenerator {
public:
    explicit TrafficGenerator(std::uint64_t seed) : x_(seed | 1) {}
    double draw() {
        x_ ^= x_ << 13;
        x_ ^= x_ >> 7;
        x_ ^= x_ << 17;
        return static_cast<double>(x_ >> 11) * 0x1.0p-53;
    }

private:
    std::uint64_t x_;
};

}  // namespace tevra::core::nettest
