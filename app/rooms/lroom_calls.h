// The launcher-room calls the page makes (`lroom_api`: one verb of the ladder's launcher-room API
// with the sign-in token added; `lroom_list`: the room list or the catalog) and the list of live
// game lobbies (`rooms_live`). Blocking; run on workers.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace tevra::app {

class App;

// The verbs the page may call, in the table's order.
inline constexpr const char* kLroomVerbs[] = {"create", "join",   "leave", "seat",  "army",
                                              "ready",  "conf",   "kick",  "pings", "here",
                                              "get",    "ticket", "game",  "cancel"};

Result<nlohmann::json> lroom_api(App& app, const std::string& verb, const nlohmann::json& body);
Result<nlohmann::json> lroom_list(App& app, const std::optional<std::string>& what,
                                  const std::optional<std::string>& game);
Result<nlohmann::json> rooms_live(App& app);

}  // namespace tevra::app
