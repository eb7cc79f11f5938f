// The page's play button: the command `play` brings the game folder in line with the game mode
// (see core/game/launch.h), refreshes the player's key file, notes the moment of the launch and
// starts the game through Steam, answering what it took out of the game (`LaunchGuardResult`). Runs
// on the event-loop thread; it holds no lock across its steps.
#pragma once

#include <chrono>
#include <optional>

#include "app/commands/dispatcher.h"

namespace tevra::app {

class App;

// Refused while an update runs, while the game runs, and without a game folder; a start that
// fails answers "the game did not start: {the starter's reason}. Check that Steam is installed and
// works, then press Play again" after the folder was prepared.
Answer play(App& app);

// When `play` last got as far as starting the game (set also when the start then failed); none
// before the first. Any thread.
std::optional<std::chrono::steady_clock::time_point> last_launch_at(App& app);

void register_play_commands(CommandTable& table);

}  // namespace tevra::app
