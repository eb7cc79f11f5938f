/*
 * Performs one blocking HTTP request for the community features and turns the client's outcome
 * into a `WebAnswer`. The request's fields are copied onto a direct, redirect-following
 * `core::HttpRequest`, and the body is collected piece by piece. The outcome is then sorted in
 * order into an error status, a transport failure, or a delivered answer whose body is checked for
 * size and UTF-8. `web_answer_json` reads such a body as JSON, or says why it cannot.
 */
#include "app/community/web_fetch.h"

#include <algorithm>

#include "base/json_nesting.h"
#include "base/utf8.h"
#include "core/http/http.h"

namespace tevra::app {

WebAnswer web_fetch(const WebRequest& request) {
    core::HttpRequest http;
    http.method = request.method;
    http.url = request.url;
    for (const auto& [name, value] : request.headers) http.headers.push_back({name, value});
    http.body = request.body;
    // The default cap of 10485760 bytes is 10 MiB.
    http.max_body_bytes = request.body_cap;
    http.connect_timeout = request.connect_limit;
    http.direct = true;
    http.redirects = core::RedirectPolicy::Follow;
    http.max_redirects = 5;
    // A positive whole-request limit is used in place of the read limit. Zero or less falls back
    // to the silence rule.
    if (request.time_limit.count() > 0) {
        // The whole-request limit is then the only time rule.
        http.timeout = request.time_limit;
        http.minimum_rate = core::MinimumRate{0, std::chrono::seconds{0}};
    } else {
        // A transfer that receives no byte for the read limit fails.
        http.minimum_rate = core::MinimumRate{0, std::chrono::seconds{0}};
        http.silence_limit = request.read_limit;
    }

    std::string body;
    core::HttpClient client;
    const core::HttpOutcome outcome =
        client.send(http, [&](long, std::span<const std::uint8_t> piece) -> std::string {
            body.append(reinterpret_cast<const char*>(piece.data()), piece.size());
            return {};
        });

    WebAnswer answer;
    answer.status = outcome.status;
    // Checked first: an error status is marked as not delivered even though a connection was made,
    // and no body is kept.
    if (outcome.status >= 400) {
        answer.failure = request.url + ": status code " + std::to_string(outcome.status);
        answer.surely_not_delivered = true;
        return answer;
    }
    // A too-large outcome is not ok, yet the answer did arrive, so it goes on to the body checks
    // below rather than being a transport failure.
    if (!outcome.ok() && !outcome.too_large) {
        // Reset to 0 so that `host_in_trouble` is true for every transport failure.
        answer.status = 0;
        // Only a failure before the request went out counts as surely not delivered. A time-out
        // after sending leaves this false.
        answer.surely_not_delivered = !outcome.request_sent;
        answer.detail = request.url + ": " + outcome.failure;
        // Chosen from the failure's kind; the library's words stay in `detail`.
        if (outcome.no_connection) {
            answer.failure = "could not connect to " + request.peer;
        } else if (outcome.tls_failed) {
            answer.failure = "the secure connection to " + request.peer + " failed";
        } else if (outcome.timed_out) {
            answer.failure = request.peer + " did not answer in time";
        } else {
            answer.failure = "the connection to " + request.peer + " broke off";
        }
        return answer;
    }
    // An answer past the cap was delivered but cannot be read as text.
    if (outcome.too_large) {
        // Shifting by 20 gives whole MiB rounded down, so the default cap of 10485760 reads
        // "larger than 10 MiB".
        answer.unreadable = "larger than " + std::to_string(request.body_cap >> 20) + " MiB";
    } else if (!core::is_valid_utf8(body)) {
        answer.unreadable = "not text";
    }
    // The body is moved in only when it is readable. Otherwise it stays empty and `unreadable`
    // gives the reason.
    answer.body_is_text = answer.unreadable.empty();
    if (answer.body_is_text) answer.body = std::move(body);
    return answer;
}

Result<nlohmann::json> web_answer_json(const WebAnswer& answer, std::string_view whose) {
    std::string why = answer.unreadable;
    // An unreadable body is reported with its reason and not parsed. Otherwise a parse failure's
    // message becomes the reason.
    if (why.empty()) {
        auto value = core::parse_outside_json(answer.body);
        if (value) return value;
        why = value.error().message;
    }
    return Error::other(std::string(whose) + " answer could not be read (" + why + ")");
}

}  // namespace tevra::app
