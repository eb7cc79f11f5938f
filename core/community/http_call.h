// One HTTP request to the community service, as its calls need it: GET or POST with headers and a
// body, connect / whole-request / read-silence time limits, a cap on the answer's size, a cancel
// flag, redirects followed one by one (optionally only within the same origin, for requests that
// carry the sign-in token), and either the whole answer collected or its body streamed to a sink
// (the event stream). Made through the launcher's one HTTP client (core/http), a fresh client per
// request.
//
// Any thread; each call is independent and blocks until the request ends.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/http/url.h"

namespace tevra::core {

struct HttpCall {
    using ms = std::chrono::milliseconds;

    std::string method = "GET";  // "GET" or "POST"
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> body;  // sent with a POST

    ms connect_timeout{10000};
    ms total_timeout{0};     // the whole request, redirects included; 0: none
    ms read_timeout{20000};  // no byte for this long fails the request; 0: none

    int max_redirects = 5;
    // Refuse a redirect that leaves the request's scheme, host and port.
    bool same_origin_redirects = false;

    // A collected answer longer than this fails (`too_large`); streaming has no cap here.
    std::size_t body_cap = 10485760;
    const std::atomic<bool>* cancel = nullptr;

    // When set, called for the status and headers of the final answer before its body
    // (`status` below 400 only), then with each piece of the body; answer false to stop.
    std::function<bool(std::string_view piece)> on_data;
};

struct HttpReply {
    long status = 0;   // the final answer's status; 0 when none came
    std::string body;  // the collected body of an answer below 400 (empty when streaming)
    // Empty on success (status below 400, body read). Otherwise the reason, in words: for an error
    // status "{url without its query}: status code {n}"; for a transport failure what failed, in
    // a player's words ("could not connect to the community service", "... did not answer in
    // time", "no data for {n} s" for the read silence).
    std::string error;
    // For a transport failure, the HTTP library's own words with the URL (without its query):
    // for the log, never for the page.
    std::string detail;
    bool transport_failure = false;  // no answer: connection, name lookup, TLS, a time limit
    bool too_large = false;          // the body passed `body_cap`
    bool cancelled = false;          // the cancel flag or the sink stopped it
    bool read_timed_out = false;     // the read-silence limit passed during the body
    // The connection was made and the request began to go out: false after a failure means the
    // host surely never saw it (name lookup, refused or timed-out connect, TLS set-up).
    bool request_sent = false;

    bool ok() const { return error.empty(); }
};

HttpReply perform_http(const HttpCall& call);

}  // namespace tevra::core
