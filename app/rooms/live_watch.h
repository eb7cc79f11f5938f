// Live watch: getting the running game to show a match that is being played, as a replay fetched
// from a community server. `start_live_watch` starts one watch thread that waits for a game
// serving the replay pipe, sends the watch request and relays the game's progress to the page as
// `live_watch` events until the match plays, ends or fails; `live_watch_cancel` calls it off. A
// newer watch or a cancel makes an older thread outdated: it tells the game to stop and ends
// without a word. The commands run on the event loop (start) and on workers (probe, cancel).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace tevra::app {

class App;

// {"started": true}, or "no match" / "bad server".
Result<nlohmann::json> start_live_watch(App& app, const std::string& id,
                                        const std::optional<std::string>& game,
                                        const std::optional<std::string>& base,
                                        std::optional<std::uint64_t> wait);

// {"told": number of games the stop line was written to}.
nlohmann::json live_watch_cancel(App& app);

// The server a watch fetches from: none given, or one of another scheme than http(s), gives the
// default (the second community host); an http(s) `base` must be one of the community hosts
// exactly (at most 150 bytes, no quote or backslash), else "bad server". Without any community
// host it fails: the game would be handed no server.
Result<std::string> live_watch_base(App& app, const std::optional<std::string>& base);

}  // namespace tevra::app
