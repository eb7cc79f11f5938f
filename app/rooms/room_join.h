// Room join: getting the running game to walk into a custom-game lobby. `start_room_join` starts
// one join thread that waits for a game serving the room-join pipe, sends the join request and
// relays the game's progress to the page as `room_join` events until "in_lobby", a failure or the
// time limit; `room_join_cancel` calls it off (the game is told on the join's own connection and
// on every other it serves). A newer join or a cancel makes an older thread outdated; only the
// current join tells the page. The commands run on the event loop (start) and on workers (probe,
// cancel); the counters live in `App::rooms()`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace tevra::app {

class App;

// {"started": true}, or "no room id" for id 0.
Result<nlohmann::json> start_room_join(App& app, std::uint64_t id, const std::string& name,
                                       std::optional<std::uint64_t> wait, bool leave,
                                       const std::optional<std::string>& game);

// {"told": number of games the cancel line was written to}.
nlohmann::json room_join_cancel(App& app);

}  // namespace tevra::app
