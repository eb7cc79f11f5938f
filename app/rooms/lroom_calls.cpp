/*
 * Passes the page's launcher-room calls and list requests on to the ladder server: lroom_api
 * checks the verb against kLroomVerbs, adds the sign-in token and logs failed or refused calls,
 * while lroom_list and rooms_live read their lists through ladder_list with a ten-second limit.
 */
#include "app/rooms/lroom_calls.h"

#include <chrono>

#include "app/rooms/ladder_calls.h"
#include "app/runtime/app.h"
#include "app/runtime/data_folder.h"

namespace tevra::app {

// A verb outside kLroomVerbs is an error, but a missing token is an ordinary answer
// {"error":"auth","ok":false}, so the page sees it like a server refusal. A null body goes out as
// an empty object.
Result<nlohmann::json> lroom_api(App& app, const std::string& verb, const nlohmann::json& body) {
    bool known = false;
    for (const char* v : kLroomVerbs) known = known || verb == v;
    if (!known) return Error::other("unknown call");
    std::string token = community_token(app);
    if (token.empty()) return nlohmann::json{{"error", "auth"}, {"ok", false}};
    auto answer = lroom_call(app, token, verb, body.is_null() ? nlohmann::json::object() : body);
    // Failures and answers with "ok": false are logged for every verb but "here"; the answer is
    // returned unchanged either way.
    if (verb != "here") {
        if (!answer) {
            append_log_line("lroom " + verb + ": " + answer.error().message);
        } else if (answer->is_object() && answer->contains("ok") && (*answer)["ok"] == false) {
            nlohmann::json error =
                answer->contains("error") ? (*answer)["error"] : nlohmann::json(nullptr);
            append_log_line("lroom " + verb + ": " + error.dump());
        }
    }
    return answer;
}

Result<nlohmann::json> lroom_list(App& app, const std::optional<std::string>& what,
                                  const std::optional<std::string>& game) {
    std::string path = "lroom/list";
    // Only "catalog" picks the catalog; any game other than "vanilla", or none, asks for the tevra
    // catalog.
    if (what && *what == "catalog") {
        path =
            std::string("lroom/catalog?game=") + (game && *game == "vanilla" ? "vanilla" : "tevra");
    }
    return ladder_list(app, path, std::chrono::seconds(10),
                       "the server is not configured in this build");
}

Result<nlohmann::json> rooms_live(App& app) {
    return ladder_list(app, "rooms", std::chrono::seconds(10),
                       "the ladder server is not configured in this build");
}

}  // namespace tevra::app
