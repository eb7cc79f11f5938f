// The state of the network checks that lives as long as the `App`: the connection test's job
// (one run at a time; its cancel is the player's stop) and the busy flag of the game network
// check (taken by an atomic swap, so two calls cannot both start one). Any thread.
#pragma once

#include <atomic>

#include <nlohmann/json.hpp>

#include "app/runtime/data_folder.h"
#include "core/background/job.h"

namespace tevra::app {

struct NettestState {
    // The connection test; its progress reports are the live `nettest` events.
    core::Job<nlohmann::json> connection_test{"the connection test", activity_log()};
    // A game network check runs (set and cleared only by `game_net_check`).
    std::atomic<bool> game_net_busy{false};
};

}  // namespace tevra::app
