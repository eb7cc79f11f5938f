// One request whose answer is read as text, as the community features, the network checks and
// the update feed's neighbours need it: the status, the body as checked UTF-8 within a cap, and
// what a caller decides on after a failure as kinds, never by matching the HTTP library's words:
// which failure it was, whether the request surely did not arrive, whether the host is in
// trouble. The failure text is in a player's words and never shows the URL's query; the
// library's own words are kept apart for the log. Instead of being kept, the body may be handed
// on piece by piece as it arrives (the event stream). Made through the launcher's one HTTP
// client, a fresh client per request.
//
// Any thread; each call is independent and blocks until the request ends.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/http/http.h"

namespace tevra::core {

struct TextRequest {
    std::string method = "GET";
    std::string url;
    std::vector<HttpHeader> headers;
    // Sent when not empty (or always for POST).
    std::string body;
    std::chrono::milliseconds connect_limit{10000};
    // The whole request, redirects included; 0: none. When set it is the only time rule.
    std::chrono::milliseconds time_limit{0};
    // Without a whole-request limit: an answer that sends no byte for this long fails; 0: none.
    // Measured as silence, not as an average rate: the event stream's keep-alives are a few
    // bytes a minute, and a rate rule would cut a healthy stream.
    std::chrono::milliseconds read_limit{20000};
    RedirectPolicy redirects = RedirectPolicy::Follow;
    long max_redirects = 5;
    // The community features connect directly, never through a proxy of the environment; the
    // network checks go the way the player's other traffic goes.
    bool direct = true;
    // A body longer than this is not kept (`BodyReading::TooLarge`); streaming has no cap.
    std::size_t body_cap = 10485760;
    const std::atomic<bool>* cancel = nullptr;
    // Who is asked, as a failure names it to the player.
    std::string peer = "the community service";
    // When set, the body of a 2xx answer is handed here piece by piece instead of being kept;
    // answer false to stop (the request then ends as `Cancelled`).
    std::function<bool(std::string_view piece)> on_data;
};

enum class AnswerFailure : std::uint8_t {
    None,              // an answer with a status below 400 came whole
    Cancelled,         // the cancel flag, or `on_data` stopped it
    ErrorStatus,       // the answer's status is 400 or more
    RedirectRefused,   // a same-origin request was sent elsewhere
    NoConnection,      // name lookup, refused, unreachable, connect time limit
    SecureConnection,  // the TLS set-up failed
    TimedOut,          // the whole-request limit passed
    Silent,            // the read limit passed with no byte
    BrokeOff,          // any other transport failure (the answer's headers passed their cap too)
    RequestRefused,    // a header of the request itself is unsafe or too large: never sent
};

enum class BodyReading : std::uint8_t { Text, TooLarge, NotText };

struct TextAnswer {
    // The final answer's status after redirects; 0 when none came.
    long status = 0;
    AnswerFailure failure_kind = AnswerFailure::None;
    // Empty when answered. Otherwise in a player's words: "{url without query}: status code
    // {n}", "could not connect to {peer}", "the secure connection to {peer} failed", "{peer} did
    // not answer in time", "the connection to {peer} broke off", "{url without query}: redirect
    // to another host refused", "{peer} sent too many or too large headers" (headers or
    // trailers past the client's caps), "cancelled", or for a refused request what is wrong
    // with it ("the request's X-Token header is too large (over 16 KiB)").
    std::string failure;
    // For a transport failure the HTTP library's own words (or the client's, for a header cap),
    // alone and as "{url without query}: {words}" (`detail`): for the log, never for the page.
    std::string library_words;
    std::string detail;
    // The kept body of an answer below 300 when it is text within the cap; else empty.
    std::string body;
    BodyReading body_reading = BodyReading::Text;
    // Why the body cannot be read ("larger than 10 MiB", "not text"); else empty.
    std::string unreadable;
    // The connection was made and the request began to go out.
    bool request_sent = false;

    bool answered() const { return failure_kind == AnswerFailure::None; }
    // A failure in transport: no answer came, or it broke off.
    bool transport_failed() const;
    // Surely never reached the service: no connection was made, or the service answered with an
    // error status. A time-out after the request went out is not such a case.
    bool surely_not_delivered() const;
    // The host is in trouble: a transport failure, or an answer that says so (502, 503, 504).
    bool host_in_trouble() const;
};

TextAnswer request_text(const TextRequest& request);

}  // namespace tevra::core
