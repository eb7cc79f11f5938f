#include "app/rooms/ladder_calls.h"

#include "app/community/community_client.h"
#include "app/rooms/json_numbers.h"
#include "app/runtime/app.h"
#include "base/json_read.h"

namespace tevra::app {
namespace {

// The ladder's answer as JSON, or why it could not be read.
Result<nlohmann::json> json_of(const CommunityAnswer& answer) { return answer_json(answer); }

}  // namespace

std::optional<bool> lobby_listed(App& app, std::uint64_t id) {
    CommunityCall call;
    call.path = "/ladder/api/rooms";
    call.time_limit = std::chrono::seconds(8);
    // A failed look at the list never stops a join, and does not count against the host.
    call.demotes = [](long, bool) { return false; };
    auto answer = call_community(app, call);
    if (!answer) return std::nullopt;
    auto value = answer_json(*answer);
    if (!value) return std::nullopt;
    const nlohmann::json& rooms = base::member(*value, "rooms");
    if (!rooms.is_array()) return std::nullopt;
    const std::string id_text = std::to_string(id);
    for (const auto& room : rooms) {
        const auto& v = base::member(room, "id");
        if (json_lobby_id(v) == id) return true;
        if (v.is_string() && v.get<std::string>() == id_text) return true;
    }
    return false;
}

std::string community_token(App& app) { return stored_token(app); }

Result<nlohmann::json> lroom_call(App& app, const std::string& token, std::string_view verb,
                                  const nlohmann::json& body) {
    CommunityCall call;
    call.method = CommunityCall::Method::Post;
    call.path = "/ladder/api/lroom/" + std::string(verb);
    call.body = body.is_object() ? body : nlohmann::json::object();
    call.with_token = true;
    call.token = token;
    call.time_limit = std::chrono::seconds(15);
    // A call that changes the room may already have acted when its host failed after the request
    // went out: asking the next host would do it twice. Only the reads are repeated elsewhere.
    static const char* const kRepeatable[] = {"get", "here", "ticket", "pings"};
    bool repeatable = false;
    for (const char* v : kRepeatable) repeatable = repeatable || verb == v;
    if (!repeatable) {
        auto hosts = ranked_community_hosts(app);
        if (hosts.empty()) return Error::other(kNotConfiguredText);
        Result<nlohmann::json> last = Error::other(kNotConfiguredText);
        for (const auto& host : hosts) {
            CommunityCall one = call;
            one.hosts = std::vector<std::string>{host};
            bool sent = true;
            auto answer = call_community(
                app, one, [&](const HostFailure& failure) { sent = failure.request_sent; });
            if (answer) return json_of(*answer);
            last = answer.error();
            if (sent) break;  // the host may have acted: do not ask another one
        }
        return last;
    }
    auto answer = call_community(app, call);
    if (!answer) return answer.error();
    return json_of(*answer);
}

Result<nlohmann::json> ladder_list(App& app, std::string_view path, std::chrono::milliseconds limit,
                                   std::string_view no_host_text) {
    CommunityCall call;
    call.path = "/ladder/api/" + std::string(path);
    call.time_limit = limit;
    call.no_host_text = std::string(no_host_text);
    auto answer = call_community(app, call);
    if (!answer) return answer.error();
    auto value = json_of(*answer);
    if (!value) return value;
    if (value->is_null()) *value = nlohmann::json::object();
    if (!value->is_object()) return Error::other("the server's answer is not a JSON object");
    std::string host = answer->host;
    while (!host.empty() && host.back() == '/') host.pop_back();
    (*value)["host"] = host;
    return value;
}

}  // namespace tevra::app
