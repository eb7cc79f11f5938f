// Launcher-room launch: bringing the running game into the match of a launcher room when the
// ladder starts it. `start_lroom_launch` starts one launch thread that waits for a game serving
// the match-making pipe, gives it the room order from the start ticket and relays the game's
// events to the page (`lroom_game`) and to the ladder (verb "game") until the game loads the
// match or the start fails; `lroom_launch_cancel` calls it off. A newer launch or a cancel makes
// an older thread outdated: it sends the game the cancel order and ends without a word. The
// commands run on the event loop (start) and on workers (probe, cancel).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace tevra::app {

class App;

// The ticket's room id when it is 1 to 20 characters of a-z and 0-9, else none.
std::optional<std::string> ticket_room(const nlohmann::json& ticket);

// The room order for the game; `seconds_since_start` is how long the launch has run.
nlohmann::json room_order(const nlohmann::json& ticket, const std::string& room,
                          std::int64_t seconds_since_start);

// {"started": true}, or "no room".
Result<nlohmann::json> start_lroom_launch(App& app, const nlohmann::json& ticket,
                                          std::optional<std::uint64_t> wait);

// {"told": number of games the cancel order was written to}.
nlohmann::json lroom_launch_cancel(App& app, const std::string& room);

}  // namespace tevra::app
