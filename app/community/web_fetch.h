// One blocking HTTP request of the community features (news feed, events banner, usage ping,
// feedback, log upload) with the rules they share, made through the launcher's one HTTP client
// (core/http): no proxy, a connect limit, an optional limit on the whole request, at most 5
// redirects, and an answer body read as UTF-8 text of at most 10 MiB. A status of 400 or more is a
// failure with the text "{url}: status code {n}". What this adds to the client is the answer's
// reading: whether the request surely did not arrive, whether the host is in trouble, whether the
// body is text. Any thread; every call makes its own client.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace tevra::app {

struct WebRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The whole request; zero leaves only the connect and read limits.
    std::chrono::milliseconds time_limit{0};
    std::chrono::milliseconds connect_limit{10000};
    // A transfer that receives nothing for this long fails (only without a whole-request limit).
    std::chrono::milliseconds read_limit{20000};
    std::size_t body_cap = 10485760;
    // Who is asked, as a transport failure names it to the player.
    std::string peer = "the community service";
};

struct WebAnswer {
    // The final status after redirects; 0 when no answer came (a transport failure).
    long status = 0;
    // Empty when the status is below 400; otherwise the status text ("{url}: status code {n}")
    // or what failed in transport, in a player's words ("could not connect to {peer}", "{peer}
    // did not answer in time", ...).
    std::string failure;
    // For a transport failure, the HTTP library's own words with the URL: for the log.
    std::string detail;
    // The body of a success answer, when it could be read as text within the cap.
    std::string body;
    bool body_is_text = false;
    // Why a success answer's body cannot be read ("larger than 10 MiB", "not text"); else empty.
    std::string unreadable;
    // The request surely did not reach the service: no connection was made, or the service
    // answered with an error status. A time-out after the request went out is not such a case.
    bool surely_not_delivered = false;

    bool answered() const { return failure.empty(); }
    // No answer at all, or an answer that says the host is in trouble (502, 503, 504).
    bool host_in_trouble() const {
        return status == 0 || status == 502 || status == 503 || status == 504;
    }
};

WebAnswer web_fetch(const WebRequest& request);

// A success answer's body as JSON, through the one reader of outside JSON (depth checked before
// parsing); else "{whose} answer could not be read ({why})", e.g. whose "the code-hosting
// service's" and why "nested deeper than 64 levels", "larger than 10 MiB" or "not JSON".
Result<nlohmann::json> web_answer_json(const WebAnswer& answer, std::string_view whose);

}  // namespace tevra::app
