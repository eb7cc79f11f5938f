// The state of the network checks that lives as long as the `App`: the busy flags of the
// connection test and of the game network check (each taken by an atomic swap, so two calls
// cannot both start one) and the connection test's cancel request. Atomics only; any thread.
#pragma once

#include <atomic>

namespace tevra::app {

struct NettestState {
    // A connection test runs (set and cleared only by `nettest_run`).
    std::atomic<bool> nettest_busy{false};
    // The player asked to stop the connection test; cleared when a test starts.
    std::atomic<bool> nettest_cancel{false};
    // A game network check runs (set and cleared only by `game_net_check`).
    std::atomic<bool> game_net_busy{false};
};

}  // namespace tevra::app
