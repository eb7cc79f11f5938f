// Finding and choosing the running games that serve a pipe: `open_game_pipes` connects to the
// pipe of every game process and keeps those that greet in time, `pick_game_pipe` chooses the one
// of the wanted game kind (preferring one at its main menu), `probe_game_pipes` describes them for
// the page. Also the other process checks of the room features (start marks, window to front).
// Every call blocks its caller (a worker or a feature thread) and starts no thread; the
// connections belong to the caller.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/pipes/game_pipe.h"

namespace tevra::app {

class App;

// The status words of the room features when the game cannot be reached or did not finish.
inline constexpr std::string_view kWaitingGame = "waiting_game";
inline constexpr std::string_view kNoGame = "no_game";
inline constexpr std::string_view kNoPipe = "no_pipe";
inline constexpr std::string_view kWrongGame = "wrong_game";
inline constexpr std::string_view kNoAnswer = "no_answer";
inline constexpr std::string_view kGameClosed = "game_closed";

struct GreetedGame {
    core::GamePipe pipe;
    // The game's greeting ({"ev": "status", "screen": ...}), kept whole.
    nlohmann::json greeting;
};

// Every game that serves the pipe of `base` and greeted in time, in process-list order. Never
// fails: a game whose pipe is missing, busy six times, served by another process or silent is
// left out.
std::vector<GreetedGame> open_game_pipes(App& app, std::string_view base);

// The game to talk to: games of a known other kind are dropped; of the rest the first at its main
// menu, else the first. Every connection not answered is closed.
std::optional<GreetedGame> pick_game_pipe(App& app, std::vector<GreetedGame> games,
                                          std::string_view wanted_kind);

// The probe answer {running, games [{pid, status, kind}]} and, with the start fields,
// {supported, young, running_kind}. Opens, describes and closes the pipes.
nlohmann::json probe_game_pipes(App& app, std::string_view base, bool with_start_fields);

// Brings a window of the game to the front; false where the desktop offers no way.
bool bring_game_to_front(App& app, std::uint32_t pid);

// Play started the game at or after `since`, more than `after` ago.
bool play_started_long_ago(App& app, std::chrono::steady_clock::time_point since,
                           std::chrono::milliseconds after);
// A start as administrator did not happen at or after `since`.
bool elevated_start_failed_since(App& app, std::chrono::steady_clock::time_point since);

// The wanted kind of a `game` argument: "vanilla" only for exactly that word.
std::string wanted_kind_of(const std::optional<std::string>& game);

}  // namespace tevra::app
