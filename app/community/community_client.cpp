/*
 * Sends community-service requests to a list of hosts, trying them in order until one answers at
 * the HTTP level, and turns the answer's text into JSON. The hosts come from the reach ranking
 * unless the call gives its own. A failed host may be marked lost in that ranking and is reported
 * to an optional hook. The last failure's text becomes the error when every host fails. A sign-in
 * token, whether stored or received, must pass `check_sign_in_token` before it is used.
 */
#include "app/community/community_client.h"

#include <mutex>

#include "app/runtime/app.h"
#include "app/runtime/data_folder.h"
#include "app/servers/host_lists.h"
#include "app/servers/reach.h"
#include "base/json_nesting.h"
#include "core/http/text_answer.h"

namespace tevra::app {
namespace {

std::string strip_trailing_slash(std::string base) {
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

// The library's words of a transport failure go to the log, not to the page; the same failure
// of the same address again and again (the page polls while the service is away) is written once
// (the library's words themselves change with every try: they count milliseconds).
void log_transport_detail(const std::string& same_failure, const std::string& detail) {
    // These statics are shared by every worker thread; the mutex guards `last`, and the log line
    // is written after the lock is released.
    static std::mutex mutex;
    static std::string last;
    {
        std::lock_guard lock(mutex);
        // The key is the URL plus the short failure text, not the detail, so a repeat is skipped
        // while a new address or a new kind of failure is logged.
        if (same_failure == last) return;
        last = same_failure;
    }
    append_log_line("community " + detail);
}

}  // namespace

bool demotes_host(long status, bool transport_failure) {
    // Only a transport failure or a 502, 503 or 504 demotes a host; any other status leaves its
    // rank alone.
    return transport_failure || status == 502 || status == 503 || status == 504;
}

std::vector<std::string> ranked_community_hosts(App& app) {
    return app.reach().rank_hosts(ReachService::Api, app.host_lists().api_host_list());
}

Status check_sign_in_token(std::string_view token) {
    if (token.empty()) return Error::other("the server sent no token");
    if (token.size() > kMaxSignInTokenBytes) {
        return Error::other("the server sent an unusable sign-in token (longer than " +
                            std::to_string(kMaxSignInTokenBytes) + " bytes)");
    }
    for (char c : token) {
        // Only bytes from "!" to "~" pass, which rules out spaces and control characters; bytes
        // from 0x80 up also fail, because they are either negative or above "~".
        if (c < '!' || c > '~') {
            return Error::other(
                "the server sent an unusable sign-in token (it may hold only printable ASCII "
                "characters without spaces)");
        }
    }
    return {};
}

std::string stored_token(App& app) {
    std::string token = app.user_settings.with([](const Settings& s) { return s.c_token; });
    // A stored token that fails the check is sent as empty rather than failing the call.
    if (!check_sign_in_token(token)) return {};
    return token;
}

Result<CommunityAnswer> call_community(App& app, const CommunityCall& call,
                                       const HostFailureHook& on_failure) {
    const auto hosts = call.hosts ? *call.hosts : ranked_community_hosts(app);
    // With no host to try, the call fails at once with the call's `no_host_text`.
    if (hosts.empty()) return Error::other(call.no_host_text);
    std::string token;
    // A token given in the call takes the place of the stored one.
    if (call.with_token) token = call.token ? *call.token : stored_token(app);

    std::string last_error = call.no_host_text;
    for (const auto& host : hosts) {
        core::TextRequest request;
        request.url = strip_trailing_slash(host) + call.path;
        request.connect_limit = app.timings().community_connect_limit();
        request.time_limit = app.timings().community_call_limit(call.time_limit);
        if (call.method == CommunityCall::Method::Post) {
            // A body that is not an object is sent as {}.
            nlohmann::json body = call.body.is_object() ? call.body : nlohmann::json::object();
            if (call.with_token) {
                // The token is blanked for a URL it may not go to, and redirects are then kept to
                // the same origin so the body cannot follow them elsewhere.
                body["token"] = core::token_may_go_to(request.url) ? token : std::string();
                request.redirects = core::RedirectPolicy::SameOrigin;
            }
            request.method = "POST";
            request.headers.push_back({"Content-Type", "application/json"});
            request.body = body.dump();
        }
        core::TextAnswer reply = core::request_text(request);
        // Any HTTP answer, whatever its status, ends the loop, and the remaining hosts are not
        // tried.
        if (reply.answered()) {
            return CommunityAnswer{host, reply.status, std::move(reply.body),
                                   std::move(reply.unreadable)};
        }
        if (!reply.detail.empty())
            log_transport_detail(request.url + "\n" + reply.failure, reply.detail);
        const bool transport_failure = reply.transport_failed();
        // A call's own `demotes` rule takes the place of `demotes_host`.
        const bool demote = call.demotes ? call.demotes(reply.status, transport_failure)
                                         : demotes_host(reply.status, transport_failure);
        if (demote) app.reach().mark_host_lost(ReachService::Api, host);
        last_error = reply.failure;
        if (on_failure) on_failure(HostFailure{host, last_error, reply.request_sent});
    }
    // When every host fails, the error is the last host's failure text.
    return Error::other(last_error);
}

Result<nlohmann::json> read_answer_json(std::string_view text, std::string_view unreadable,
                                        std::string_view whose) {
    std::string why(unreadable);
    // A transport-level reason for an unreadable body skips parsing; otherwise the parser's
    // message is used, giving for example "the community service's answer could not be read
    // (...)".
    if (why.empty()) {
        auto value = base::parse_outside_json(text);
        if (value) return value;
        why = value.error().message;
    }
    return Error::other(std::string(whose) + " answer could not be read (" + why + ")");
}

Result<nlohmann::json> answer_json(const CommunityAnswer& answer) {
    return read_answer_json(answer.text, answer.unreadable, "the community service's");
}

}  // namespace tevra::app
