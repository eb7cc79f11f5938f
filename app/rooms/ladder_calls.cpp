#include "app/rooms/ladder_calls.h"

#include "app/runtime/app.h"

namespace tevra::app {

std::optional<bool> lobby_listed(App&, std::uint64_t) { return std::nullopt; }

std::string community_token(App& app) { return app.user_settings.copy().c_token; }

Result<nlohmann::json> lroom_call(App&, const std::string&, std::string_view, const nlohmann::json&) {
    return Error::other("the server is not configured in this build");
}

Result<nlohmann::json> ladder_list(App&, std::string_view, std::chrono::milliseconds,
                                   std::string_view no_host_text) {
    return Error::other(std::string(no_host_text));
}

std::optional<nlohmann::json> ladder_relays(App&) { return std::nullopt; }

}  // namespace tevra::app
