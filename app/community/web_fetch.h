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
#include <utility>
#include <vector>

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
};

struct WebAnswer {
    // The final status after redirects; 0 when no answer came (a transport failure).
    long status = 0;
    // Empty when the status is below 400; otherwise the transport failure or the status text.
    std::string failure;
    // The body of a success answer, when it could be read as text within the cap.
    std::string body;
    bool body_is_text = false;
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

}  // namespace tevra::app
