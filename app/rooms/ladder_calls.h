// The room features' calls to the community service (the ladder): the lobby list, the
// launcher-room API with its room list and catalog, and the signed relay list. Each follows the
// community call pattern: the ranked community hosts, one request per host, the first answer
// below 400 wins; a transport failure or a 502, 503 or 504 answer demotes the host. Blocking;
// called on workers and feature threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace tevra::app {

class App;

// Whether the ladder's lobby list still holds the lobby `id`: none when no host answered or the
// answer holds no list (the join then goes on).
std::optional<bool> lobby_listed(App& app, std::uint64_t id);

// The sign-in token, empty when signed out.
std::string community_token(App& app);

// One launcher-room call: POST "{host}/ladder/api/lroom/{verb}" with `body` (an object, else {})
// and the token set in it. Only the reading verbs (get, here, ticket, pings) move on to the next
// host after any failure; the others only when the request could not be sent at all, since a host
// that failed afterwards may already have acted on it.
Result<nlohmann::json> lroom_call(App& app, const std::string& token, std::string_view verb,
                                  const nlohmann::json& body);

// GET "{host}/ladder/api/{path}" with `host` set in the answer (an object or null).
Result<nlohmann::json> ladder_list(App& app, std::string_view path, std::chrono::milliseconds limit,
                                   std::string_view no_host_text);

}  // namespace tevra::app
