// The page's chat, presence, profile and Online calls, relayed to the community service: `c_api`
// checks the call name against the six allowed ones, posts the page's body with the sign-in token
// set (or GETs without a body and without a token), and answers the service's JSON; "msgs"
// answers raise the event stream's resume ids, "live" answers learn the answering host. `mm_live`
// reads the ladder's matchmaking picture. Both follow the community call pattern.
//
// Worker threads (they block on the network). Neither keeps state of its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace tevra::app {

class App;

// The call name of a `c_api` path: the part before the first "?", or the whole path.
std::string api_call_name(const std::string& path);
bool is_allowed_api_call(const std::string& name);
// The page's query with every key and value percent-encoded ("%XX" in them decoded first, so an
// encoded value is not encoded twice); empty pieces dropped.
std::string encode_page_query(std::string_view query);

// The blocking work of `c_api`; `body` none makes it a GET.
Result<nlohmann::json> api_call(App& app, const std::string& path,
                                const std::optional<nlohmann::json>& body);

// The blocking work of `mm_live`.
Result<nlohmann::json> mm_live_call(App& app);

}  // namespace tevra::app
