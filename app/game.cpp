/*
 * Tracks whether the game runs: a process check on demand, a guard that reads only the watched
 * flag, and a watch thread that polls every `game_watch_period` and emits `game_running` on each
 * change.
 */
#include "app/game.h"

#include <condition_variable>
#include <mutex>

#include "app/app.h"
#include "app/dispatcher.h"
#include "core/game.h"

namespace tevra::app {

bool is_game_running(App& app) {
    return core::is_game_running(*app.game_host.processes);
}

Status refuse_while_game_running(App& app) {
    if (app.game_running_state.load()) return Error::other(std::string(core::kGameRunningText));
    return {};
}

void game_running_watch(App& app, std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any wake;
    const auto period = app.timings().game_watch_period();
    while (true) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            // Wakes early only when a stop is requested.
            if (wake.wait_for(lock, stop, period, [] { return false; }) ||
                stop.stop_requested()) {
                return;
            }
        }
        bool running = is_game_running(app);
        // `exchange` returns the previous value, so an event goes out only when the state flips.
        if (app.game_running_state.exchange(running) != running) {
            app.emit_event("game_running", running);
        }
    }
}

std::jthread start_game_running_watch(App& app) {
    return std::jthread([&app](std::stop_token stop) { game_running_watch(app, stop); });
}

}  // namespace tevra::app
