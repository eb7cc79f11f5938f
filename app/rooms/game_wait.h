// The wait for a game that the room join, the live watch and the launcher-room launch share: look
// at the game's pipes every 700 ms until a game of the wanted kind greets, the waiting time is
// over, or the game the player started is known not to come. Runs on the feature's own thread.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "app/rooms/game_pipes.h"

namespace tevra::app {

class App;

struct GameWait {
    std::string_view base;
    std::string wanted_kind;
    std::chrono::steady_clock::time_point start;
    std::chrono::milliseconds waiting_time{0};
    // Play started the game after the request and more than this ago, and it is gone: no game.
    std::chrono::milliseconds play_gone_after{60000};
    // Whether the feature's job is still the current one.
    std::function<bool()> current;
    // Told once, after the first look found no fitting game (only while current).
    std::function<void()> on_waiting;
};

struct GameWaitOutcome {
    std::optional<GreetedGame> game;
    // The failure word when no game came ("wrong_game", "no_pipe", "no_game"); empty when the
    // job became outdated (or the program stops) meanwhile.
    std::string failure;
};

GameWaitOutcome wait_for_game(App& app, const GameWait& wait, std::stop_token stop);

// Seconds in a whole number, for waiting-time arguments (at most 300).
std::chrono::milliseconds waiting_seconds(std::uint64_t seconds);

}  // namespace tevra::app
