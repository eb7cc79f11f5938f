/*
 * Sends node-quality calls to the community service. `nq_api` accepts only two verbs and needs a
 * stored token. `nq_call` adds the token to the body and tries each ranked API host through a
 * `JsonPost`, which by default is `post_json_http`, a wrapper over the shared text request.
 * Transport failures and gateway statuses mark a host lost and move on, other non-2xx statuses
 * move on without marking it, and the first 2xx answer ends the loop.
 */
#include "app/nettest/node_quality.h"

#include <algorithm>

#include "app/community/community_client.h"
#include "app/runtime/app.h"
#include "app/runtime/data_folder.h"
#include "app/servers/host_lists.h"
#include "app/servers/reach.h"
#include "base/json_nesting.h"
#include "core/http/text_answer.h"
#include "core/http/url.h"

namespace tevra::app {

PostAnswer post_json_http(const std::string& url, const std::string& body,
                          std::chrono::milliseconds limit) {
    core::TextRequest request;
    request.method = "POST";
    request.url = url;
    request.headers = {{"Content-Type", "application/json"}};
    request.body = body;
    // A zero or negative limit becomes 1 ms, and that value is used for both the connect wait and
    // the whole request.
    const auto whole = std::max(limit, std::chrono::milliseconds(1));
    request.time_limit = whole;
    request.connect_limit = whole;
    request.redirects = core::RedirectPolicy::None;
    // Through a proxy of the environment when there is one, as the player's other traffic goes.
    request.direct = false;
    // 4 << 20 gives a cap of 4194304 bytes.
    request.body_cap = 4u << 20;
    core::TextAnswer got = core::request_text(request);
    PostAnswer answer;
    // An answer too long to keep counts as none from that host.
    answer.transport_error =
        got.transport_failed() || got.body_reading == core::BodyReading::TooLarge;
    answer.status = got.status;
    answer.body = std::move(got.body);
    return answer;
}

std::optional<nlohmann::json> nq_call(App& app, const std::string& token, const std::string& verb,
                                      const nlohmann::json& body, const JsonPost& post) {
    // The token is set on a copy, overwriting any "token" field the caller put in the body.
    nlohmann::json request = body.is_object() ? body : nlohmann::json::object();
    request["token"] = token;
    const std::string text = request.dump();
    // A 10 s base, scaled, is applied to each host attempt separately.
    const auto limit = app.timings().scaled(std::chrono::milliseconds(10000));

    std::vector<std::string> hosts =
        app.reach().rank_hosts(ReachService::Api, app.host_lists().api_host_list());
    for (const std::string& host : hosts) {
        // The sign-in token never travels in clear text to another machine.
        if (!core::token_may_go_to(host)) continue;
        std::string base = host;
        while (!base.empty() && base.back() == '/') base.pop_back();
        PostAnswer answer = post(base + "/ladder/api/nq/" + verb, text, limit);
        if (answer.transport_error || answer.status == 502 || answer.status == 503 ||
            answer.status == 504) {
            app.reach().mark_host_lost(ReachService::Api, host);
            continue;
        }
        // Other statuses, such as 404, move on to the next host without marking this one lost.
        if (answer.status < 200 || answer.status >= 300) continue;
        auto parsed = base::parse_outside_json(answer.body);
        // An unreadable 2xx body ends the call with none, and the remaining hosts are not asked.
        if (!parsed) {
            append_log_line("nq " + verb + ": the community service's answer could not be read (" +
                            parsed.error().message + ")");
            return std::nullopt;
        }
        return std::move(parsed).value();
    }
    return std::nullopt;
}

Answer nq_api(App& app, const std::string& verb, const nlohmann::json& body, const JsonPost& post) {
    if (verb != "marks" && verb != "force") return Error::other("unknown call");
    std::string token = stored_token(app);
    if (token.empty()) return nlohmann::json{{"ok", false}, {"error", "auth"}};
    auto answer = nq_call(app, token, verb, body, post);
    // Both outcomes give this same error: no host answered, or an answer could not be read.
    if (!answer) return Error::other("the server does not answer");
    return *answer;
}

}  // namespace tevra::app
