// The one HTTP client of the launcher, a blocking client over libcurl. Every outside request goes
// through it: the download mirrors (`get`), the reachability probe, the self-update feed and
// download, and the community service (`send`, `fetch`). It honours the environment's proxy
// settings (http_proxy, https_proxy, no_proxy as libcurl reads them) unless a request goes direct,
// speaks only http and https
// (or https alone), applies a connect time limit, a whole-request time limit and a minimum-rate
// rule, follows redirects as the request says (any, same origin only, none; at most a count), caps
// the body with a clear error instead of cutting it, streams the body to a callback that may stop
// the transfer, and stops when a cancel flag is set.
//
// One `HttpClient` is used by one thread at a time (it keeps its connections open between
// requests); any number may exist. The cancel flag may be set from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "core/http/url.h"

namespace tevra::core {

// How requests are made by default. The app layer sets `user_agent` to "TevraLauncher/{version}".
struct HttpAgent {
    std::chrono::milliseconds connect_timeout{8000};
    // A transfer that receives nothing for this long fails (the default minimum-rate rule).
    std::chrono::milliseconds read_timeout{30000};
    std::string user_agent = "TevraLauncher";
    long max_redirects = 5;
};

enum class HttpProtocols : std::uint8_t { HttpAndHttps, HttpsOnly };

enum class RedirectPolicy : std::uint8_t {
    // Any http(s) target, as downloads and probes do.
    Follow,
    // Only to the same scheme, host and port; a redirect elsewhere fails the request.
    SameOrigin,
    // The 3xx answer is the answer.
    None,
};

// A transfer slower than `bytes_per_second` for `over` fails ("a trickle"). A rate of 0 sets no
// such rule (for requests whose whole-request limit is the only one).
struct MinimumRate {
    std::uint64_t bytes_per_second = 1;
    std::chrono::seconds over{30};
};

struct HttpHeader {
    std::string name;
    std::string value;
    bool operator==(const HttpHeader&) const = default;
};

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    // A header line ("name: value") over 16 KiB, all of them over 64 KiB, or a control character
    // (CR, LF, NUL, ...) in a name or value: the request is refused unsent (`request_refused`).
    std::vector<HttpHeader> headers;
    // Sent when not empty (or always for POST, PUT and PATCH).
    std::string body;
    // Adds "Range: bytes=first-last".
    std::optional<std::pair<std::uint64_t, std::uint64_t>> range;
    // A body larger than this fails the request with `too_large`; 0: no cap.
    std::uint64_t max_body_bytes = 0;
    // The whole request, connecting to the last body byte; 0: none.
    std::chrono::milliseconds timeout{0};
    // Empty: the agent's.
    std::optional<std::chrono::milliseconds> connect_timeout;
    // Empty: the agent's read time limit at one byte a second.
    std::optional<MinimumRate> minimum_rate;
    // When set, the transfer fails (`timed_out`) once no byte of the body has arrived for this
    // long (from the start of the request), however few bytes came before: a long-lived answer
    // that only sends small keep-alives stays up, one that falls silent ends. Header and trailer
    // lines do not keep it up. Checked about once a second. 0: no such rule.
    std::chrono::milliseconds silence_limit{0};
    HttpProtocols protocols = HttpProtocols::HttpAndHttps;
    // True: no proxy, even when the environment names one (the community features connect
    // directly).
    bool direct = false;
    RedirectPolicy redirects = RedirectPolicy::Follow;
    // Empty: the agent's.
    std::optional<long> max_redirects;
    // When true an answer with status 400 or more delivers no body and fails with "HTTP {status}".
    bool fail_on_error_status = false;
    // Checked during the transfer; when set the request stops with `cancelled`.
    const std::atomic<bool>* cancel = nullptr;
    // Called once with the final answer's status and headers before its first body piece (not
    // for an answer without a body). Answer an empty text to go on, or a failure text to stop.
    std::function<std::string(long status, const std::vector<HttpHeader>& headers)> on_headers;
};

// What one request did. `status` is the final answer's status after redirects (0 when none came).
struct HttpOutcome {
    long status = 0;
    // The final answer's headers in arrival order (names as sent). Trailers are not kept.
    std::vector<HttpHeader> headers;
    // Empty when the transfer completed (whatever the status, unless `fail_on_error_status`);
    // otherwise why it did not, in English: the client's description of a transport failure,
    // "HTTP {status}", the body cap, the header caps, a refused redirect, a refused request,
    // "cancelled", or the text of the sink.
    std::string failure;
    // True when the receiving side stopped the transfer (the sink, the body cap or the cancel
    // flag: a local reason), false for transport failures.
    bool stopped_by_receiver = false;
    bool cancelled = false;
    bool too_large = false;
    bool timed_out = false;
    bool redirect_refused = false;
    // The header lines of the answers (a redirect chain's and trailers included) passed 256 KiB
    // or 1,000 lines of headers, or of trailers: "the answer's headers are larger than 256 KiB",
    // "the answer has more than 1000 trailer lines", ... A transport failure (`BrokeOff`).
    bool headers_too_large = false;
    // The request was not sent: a header of its own is too large or holds a control character
    // ("the request's X-Token header is too large (over 16 KiB)"). No transport failure.
    bool request_refused = false;
    // A transport failure before any answer: no connection could be made (name lookup, refused,
    // unreachable, connect time limit) or the secure connection could not be set up. What a
    // player reads is chosen from these kinds; `failure` keeps the library's words for the log.
    bool no_connection = false;
    bool tls_failed = false;
    // The connection (and TLS) was set up and the request began to go out. False after a failure
    // means the host surely never saw the request.
    bool request_sent = false;

    bool ok() const { return failure.empty(); }
    // The first header of that name (ASCII case-insensitive), or nothing.
    std::optional<std::string> header(std::string_view name) const;
};

// The kind of a transport failure: no connection (name lookup, refused, unreachable, connect
// time limit), no secure connection, a time limit passed, or any other break. What a player
// reads is chosen from it; the outcome's `failure` keeps the library's words for the log.
enum class TransportFailure : std::uint8_t {
    None,
    NoConnection,
    SecureConnection,
    TimedOut,
    BrokeOff
};

// `None` when the outcome is no transport failure: it completed, the receiving side stopped it
// (`stopped_by_receiver`), a redirect was refused, the request was refused unsent, or the
// answer's error status failed it.
TransportFailure transport_failure(const HttpOutcome& outcome);

// An answer read whole by `HttpClient::fetch`.
struct HttpResponse {
    long status = 0;
    std::vector<HttpHeader> headers;
    std::string body;

    std::optional<std::string> header(std::string_view name) const;
};

class HttpClient {
public:
    explicit HttpClient(HttpAgent agent = {});
    ~HttpClient();
    HttpClient(HttpClient&&) noexcept;
    HttpClient& operator=(HttpClient&&) noexcept;

    const HttpAgent& agent() const { return agent_; }

    // Called with the answer's status and each piece of the body. Answer an empty text to go on,
    // or a failure text to stop the transfer.
    using BodySink = std::function<std::string(long status, std::span<const std::uint8_t>)>;

    // Makes the request, streaming the final answer's body to `on_body`.
    HttpOutcome send(const HttpRequest& request, const BodySink& on_body);

    // Makes the request and collects the body. Every failure of `send` becomes a Network error
    // "{url}: {failure}" (Cancelled when cancelled). The status is not judged.
    Result<HttpResponse> fetch(const HttpRequest& request);

    // The download mirrors' GET: follows any redirect, answers with a status of 400 or more
    // deliver no body, the agent's minimum rate, no whole-request limit.
    HttpOutcome get(const std::string& url, const BodySink& on_body,
                    std::optional<std::pair<std::uint64_t, std::uint64_t>> range = std::nullopt,
                    const std::atomic<bool>* cancel = nullptr);

private:
    struct Handle;
    HttpAgent agent_;
    std::unique_ptr<Handle> handle_;
};

// The failure description for an answer with an error status, e.g. "HTTP 404".
std::string http_status_text(long status);

}  // namespace tevra::core
