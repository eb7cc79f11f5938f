/*
 * Implements the polling loop behind the wait for a game. Each round opens and picks a game pipe,
 * then checks the failure conditions in a fixed order, and sleeps one look period unless stopped
 * or outdated.
 */
#include "app/rooms/game_wait.h"

#include "app/game/game.h"
#include "app/runtime/app.h"
#include "core/background/thread.h"

namespace tevra::app {

std::chrono::milliseconds waiting_seconds(std::uint64_t seconds) {
    // Caps at 300 s: 900 becomes 300 s, while 45 stays 45 s.
    return std::chrono::seconds(std::min<std::uint64_t>(seconds, 300));
}

GameWaitOutcome wait_for_game(App& app, const GameWait& wait, std::stop_token stop) {
    bool first = true;
    while (true) {
        if (stop.stop_requested()) return {};
        std::vector<GreetedGame> games = open_game_pipes(app, wait.base);
        bool any = !games.empty();
        if (auto chosen = pick_game_pipe(app, std::move(games), wait.wanted_kind)) {
            return {std::move(chosen), ""};
        }
        auto waited = std::chrono::steady_clock::now() - wait.start;
        if (waited >= wait.waiting_time) {
            // If some game greeted but none fit the wanted kind, the timeout reports wrong_game
            // rather than no_pipe or no_game.
            if (any) return {std::nullopt, std::string(kWrongGame)};
            return {std::nullopt, std::string(is_game_running(app) ? kNoPipe : kNoGame)};
        }
        // These early exits are only checked after a round found no game, so a game that greets
        // still wins.
        if (elevated_start_failed_since(app, wait.start))
            return {std::nullopt, std::string(kNoGame)};
        if (play_started_long_ago(app, wait.start, wait.play_gone_after) && !is_game_running(app)) {
            return {std::nullopt, std::string(kNoGame)};
        }
        // on_waiting fires at most once, after the first empty round, and only while the job is
        // current.
        if (first && wait.current() && wait.on_waiting) wait.on_waiting();
        first = false;
        if (!core::wait_or_stop(stop, app.timings().game_look_period()) || !wait.current()) {
            // An empty outcome (no game, empty failure) tells the caller to stay silent.
            return {};
        }
    }
}

}  // namespace tevra::app
