// The connection test runner: one thread per relay node (the relay node test, which hands over to
// the stream test) and one for the publisher's servers, the live progress of the nodes reported
// every period while node threads run, and, when all have ended, the report core with the pick
// and the hints. Called on a worker thread, which it blocks for the whole test; it never fails.
// The threads it starts are joined before it returns; the live states, the burst lock, the
// barrier and the test's own cancel flag live on its stack for that time.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/nettest/nettest_timings.h"

namespace tevra::core::nettest {

struct RunnerNode {
    std::uint32_t ipv4 = 0;  // host byte order
    std::string ip;          // dotted text
    std::string name;
};

struct RunnerInput {
    std::vector<RunnerNode> nodes;
    std::uint16_t port = 0;
    std::uint8_t players = 2;
    nettest::NettestTimings timings;
    // How often the live event goes out (500 ms in the program).
    std::chrono::milliseconds live_period{500};
};

struct RunnerHooks {
    // The player's cancel request (read only).
    const std::atomic<bool>* cancel_request = nullptr;
    // Sends one live `nettest` payload; may be empty.
    std::function<void(const nlohmann::json&)> emit_live;
    // The publisher's servers test; it is handed the test's cancel flag, which is set when the
    // player cancels, also after the node tests have ended.
    std::function<nlohmann::json(const std::atomic<bool>& cancel)> publisher_test;
    // The Unix time in seconds (0 before 1970).
    std::function<std::uint64_t()> unix_now;
};

// Runs the whole test and returns the report core. `cancelled` in it is true only when the cancel
// reached the node tests (while one of them still ran).
nlohmann::json run_nettest(const RunnerInput& input, const RunnerHooks& hooks);

}  // namespace tevra::core::nettest
