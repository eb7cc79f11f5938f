/*
 * Relays the page's `c_api` and `mm_live` calls to the community service. For `c_api`, it takes
 * the call name from the path, refuses names outside a fixed list, re-encodes the query and sends
 * a GET, or a POST with the sign-in token when a body is given, through `call_community`. Answers
 * are parsed as JSON. Messages in a "msgs" answer are noted in the community state, and "live" and
 * matchmaking answers gain the host that answered.
 */
#include "app/community/account_calls.h"

#include <array>

#include "app/community/community_client.h"
#include "app/community/community_state.h"
#include "app/runtime/app.h"
#include "app/runtime/data_folder.h"
#include "base/json_read.h"
#include "core/http/url.h"

namespace tevra::app {
namespace {

using std::chrono::milliseconds;

// The names whose failures are worth a line in the log (the page retries the others quietly).
bool logs_failure(const std::string& name) {
    // Only these three names write their failures to the log.
    return name == "live" || name == "say" || name == "me";
}

// Sets `host` on an answer that is an object or null.
Result<nlohmann::json> with_host(nlohmann::json value, const std::string& host) {
    if (value.is_null()) value = nlohmann::json::object();
    if (!value.is_object()) return Error::other("the server's answer is not an object");
    value["host"] = host;
    return value;
}

// Answers -1 for any character that is not a hex digit, which the decoder takes as "no escape
// here".
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "%XX" sequences decoded; anything else (a lone "%", a "+") kept as it is.
std::string percent_decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The bound requires two characters after the "%": "%41" becomes "A", a trailing "%4" is
        // kept as it is, and "+" is never turned into a space.
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
            hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

std::string encode_page_query(std::string_view query) {
    std::string out;
    std::size_t start = 0;
    // Using <= lets the piece after the last "&" be read too; the loop ends when start passes the
    // end. "a=1&&b&" yields the pieces "a=1" and "b", and the empty ones are dropped.
    while (start <= query.size()) {
        auto end = query.find('&', start);
        if (end == std::string_view::npos) end = query.size();
        std::string_view piece = query.substr(start, end - start);
        if (!piece.empty()) {
            if (!out.empty()) out += '&';
            // The split is at the first "=" only, so "a=b=c" has the value "b=c"; a piece without
            // "=" keeps just its encoded key.
            auto eq = piece.find('=');
            out += core::percent_encode(percent_decode(piece.substr(0, eq)));
            if (eq != std::string_view::npos) {
                out += '=';
                out += core::percent_encode(percent_decode(piece.substr(eq + 1)));
            }
        }
        start = end + 1;
    }
    return out;
}

// When there is no "?", find answers npos, and substr then keeps the whole path.
std::string api_call_name(const std::string& path) { return path.substr(0, path.find('?')); }

bool is_allowed_api_call(const std::string& name) {
    static constexpr std::array<const char*, 6> kNames = {"msgs",  "online", "live",
                                                          "hello", "say",    "me"};
    for (const char* n : kNames) {
        if (name == n) return true;
    }
    return false;
}

Result<nlohmann::json> api_call(App& app, const std::string& path,
                                const std::optional<nlohmann::json>& body) {
    const std::string name = api_call_name(path);
    if (!is_allowed_api_call(name)) return Error::other("unknown call");

    CommunityCall call;
    // The page's query values are encoded again, so that no value can add parameters or end
    // the URL early.
    call.path = "/ladder/api/c/" + name;
    if (auto q = path.find('?'); q != std::string::npos) {
        call.path += "?" + encode_page_query(std::string_view(path).substr(q + 1));
    }
    // "say" may wait 40 seconds and every other call 15, before the timings' own adjustment.
    call.time_limit = milliseconds(name == "say" ? 40000 : 15000);
    if (body) {
        call.method = CommunityCall::Method::Post;
        // A body that is not an object is sent as {}; the token is added later by
        // `call_community`.
        call.body = body->is_object() ? *body : nlohmann::json::object();
        call.with_token = true;
    }
    auto answer = call_community(app, call);
    if (!answer) {
        if (logs_failure(name)) append_log_line("api " + name + ": " + answer.error().message);
        return answer.error();
    }
    auto value = answer_json(*answer);
    if (!value) return value.error();
    if (name == "msgs") {
        const nlohmann::json& list = base::member(*value, "msgs");
        if (list.is_array()) {
            // Each message of a "msgs" array is noted; a missing or non-array list leaves the
            // answer as it came.
            for (const auto& message : list) app.community().room_message_ids.note(message);
        }
        return *value;
    }
    if (name == "live") return with_host(std::move(*value), answer->host);
    return *value;
}

Result<nlohmann::json> mm_live_call(App& app) {
    CommunityCall call;
    call.path = "/ladder/api/mm/live";
    call.time_limit = milliseconds(10000);
    // This text is the error when no host is available to try.
    call.no_host_text = "the ladder server is not configured in this build";
    auto answer = call_community(app, call);
    if (!answer) return answer.error();
    auto value = answer_json(*answer);
    if (!value) return value.error();
    return with_host(std::move(*value), answer->host);
}

}  // namespace tevra::app
