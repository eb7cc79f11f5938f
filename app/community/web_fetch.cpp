#include "app/community/web_fetch.h"

#include <algorithm>

#include "base/utf8.h"
#include "core/http/http.h"

namespace tevra::app {

WebAnswer web_fetch(const WebRequest& request) {
    core::HttpRequest http;
    http.method = request.method;
    http.url = request.url;
    for (const auto& [name, value] : request.headers) http.headers.push_back({name, value});
    http.body = request.body;
    http.max_body_bytes = request.body_cap;
    http.connect_timeout = request.connect_limit;
    http.direct = true;
    http.redirects = core::RedirectPolicy::Follow;
    http.max_redirects = 5;
    if (request.time_limit.count() > 0) {
        // The whole-request limit is then the only time rule.
        http.timeout = request.time_limit;
        http.minimum_rate = core::MinimumRate{0, std::chrono::seconds{0}};
    } else if (request.read_limit.count() > 0) {
        // A transfer that stalls for the read limit fails.
        const auto secs = std::chrono::duration_cast<std::chrono::seconds>(request.read_limit);
        http.minimum_rate = core::MinimumRate{1, std::max(secs, std::chrono::seconds{1})};
    } else {
        http.minimum_rate = core::MinimumRate{0, std::chrono::seconds{0}};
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
    if (outcome.status >= 400) {
        answer.failure = request.url + ": status code " + std::to_string(outcome.status);
        answer.surely_not_delivered = true;
        return answer;
    }
    if (!outcome.ok() && !outcome.too_large) {
        answer.status = 0;
        answer.surely_not_delivered = !outcome.request_sent;
        answer.failure = request.url + ": " + outcome.failure;
        return answer;
    }
    // An answer past the cap was delivered but cannot be read as text.
    answer.body_is_text = !outcome.too_large && core::is_valid_utf8(body);
    if (answer.body_is_text) answer.body = std::move(body);
    return answer;
}

}  // namespace tevra::app
