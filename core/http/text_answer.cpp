/*
 * Turns one text request into a `TextAnswer`. `request_text` builds a fresh `HttpClient` and
 * `HttpRequest` from the `TextRequest` and streams the body either to the caller's `on_data`
 * reader or into `answer.body`. It then sorts the outcome into one `AnswerFailure` kind with a
 * player-facing text, keeping the library's words in `library_words` and `detail`. The three query
 * methods read that kind afterwards, and the last two build on `transport_failed`. Since each call
 * makes its own client, no connection is reused from one call to the next.
 */
#include "core/http/text_answer.h"

#include <span>
#include <utility>

#include "base/utf8.h"

namespace tevra::core {

// Only kinds that come from the connection itself count; cancellation, an error status and the two
// refusals are local or status outcomes.
bool TextAnswer::transport_failed() const {
    switch (failure_kind) {
        case AnswerFailure::NoConnection:
        case AnswerFailure::SecureConnection:
        case AnswerFailure::TimedOut:
        case AnswerFailure::Silent:
        case AnswerFailure::BrokeOff: return true;
        case AnswerFailure::None:
        case AnswerFailure::Cancelled:
        case AnswerFailure::ErrorStatus:
        case AnswerFailure::RedirectRefused:
        case AnswerFailure::RequestRefused: return false;
    }
    return false;
}

// True for an error status or a refused request, and for a transport failure only while
// `request_sent` stayed false.
bool TextAnswer::surely_not_delivered() const {
    if (failure_kind == AnswerFailure::ErrorStatus) return true;
    if (failure_kind == AnswerFailure::RequestRefused) return true;
    return transport_failed() && !request_sent;
}

// Besides transport failures, only gateway-style statuses 502, 503 and 504 count; a 404 or 500
// does not.
bool TextAnswer::host_in_trouble() const {
    return transport_failed() || status == 502 || status == 503 || status == 504;
}

TextAnswer request_text(const TextRequest& request) {
    HttpAgent agent;
    agent.connect_timeout = request.connect_limit;
    agent.max_redirects = request.max_redirects;
    HttpClient client(agent);

    HttpRequest http;
    http.method = request.method;
    http.url = request.url;
    http.headers = request.headers;
    http.body = request.body;
    http.connect_timeout = request.connect_limit;
    http.direct = request.direct;
    http.redirects = request.redirects;
    http.max_redirects = request.max_redirects;
    // With an `on_data` reader the client applies no body cap (0); only a body collected here is
    // capped.
    http.max_body_bytes = request.on_data ? 0 : request.body_cap;
    http.cancel = request.cancel;
    // No average-rate rule: the whole-request limit, or else the silence limit, is the time rule.
    http.minimum_rate = MinimumRate{0, std::chrono::seconds{0}};
    // A positive `time_limit` becomes the whole-request limit and leaves `silence_limit` at 0;
    // otherwise `read_limit` becomes the silence limit.
    if (request.time_limit.count() > 0) {
        http.timeout = request.time_limit;
    } else {
        http.silence_limit = request.read_limit;
    }

    TextAnswer answer;
    bool sink_stopped = false;
    const HttpOutcome out =
        client.send(http, [&](long status, std::span<const std::uint8_t> piece) -> std::string {
            // Only a success answer's body is content.
            if (status >= 300) return {};
            std::string_view text(reinterpret_cast<const char*>(piece.data()), piece.size());
            if (request.on_data) {
                // A false return stops the transfer; `sink_stopped` makes it read as Cancelled
                // below rather than as the sink's text.
                if (request.on_data(text)) return {};
                sink_stopped = true;
                return "stopped by the reader";
            }
            answer.body.append(text);
            return {};
        });
    answer.status = out.status;
    // Any status above 0 also counts, as an answer shows the request reached the host.
    answer.request_sent = out.request_sent || out.status > 0;
    const std::string shown_url = url_without_query(request.url);
    const std::string& peer = request.peer;
    if (out.too_large) {
        answer.body_reading = BodyReading::TooLarge;
        // Whole MiB, rounded down: a cap of 3,145,728 bytes reads "larger than 3 MiB". The failure
        // kind stays None here, since the body cap marks the outcome `stopped_by_receiver`, which
        // `transport_failure` maps to None, and `body_reading` is no longer Text.
        answer.unreadable = "larger than " + std::to_string(request.body_cap >> 20) + " MiB";
    }

    // The order decides the kind: cancellation first, then the refused request, then the header
    // caps, then the error status, then the refused redirect, then transport kinds.
    if (out.cancelled || sink_stopped) {
        answer.failure_kind = AnswerFailure::Cancelled;
        answer.failure = "cancelled";
    } else if (out.request_refused) {
        // The launcher's own words about its own request: nothing of the address in them.
        answer.failure_kind = AnswerFailure::RequestRefused;
        answer.failure = out.failure;
    } else if (out.headers_too_large && out.status < 400) {
        // A transport failure (the host misbehaves); which cap it passed goes to the log.
        answer.failure_kind = AnswerFailure::BrokeOff;
        answer.failure = peer + " sent too many or too large headers";
        answer.library_words = out.failure;
        answer.detail = shown_url + ": " + out.failure;
    } else if (out.status >= 400) {
        answer.failure_kind = AnswerFailure::ErrorStatus;
        answer.failure = shown_url + ": status code " + std::to_string(out.status);
    } else if (out.redirect_refused) {
        answer.failure_kind = AnswerFailure::RedirectRefused;
        answer.failure = shown_url + ": redirect to another host refused";
    } else if (const TransportFailure kind = transport_failure(out);
               kind != TransportFailure::None) {
        answer.library_words = out.failure;
        answer.detail = shown_url + ": " + out.failure;
        // Chosen from the failure's kind; the library's words stay in `detail`.
        switch (kind) {
            case TransportFailure::NoConnection:
                answer.failure_kind = AnswerFailure::NoConnection;
                answer.failure = "could not connect to " + peer;
                break;
            case TransportFailure::SecureConnection:
                answer.failure_kind = AnswerFailure::SecureConnection;
                answer.failure = "the secure connection to " + peer + " failed";
                break;
            case TransportFailure::TimedOut:
                // Without a whole-request limit only the silence rule ends a request in time.
                answer.failure_kind = request.time_limit.count() > 0 ? AnswerFailure::TimedOut
                                                                     : AnswerFailure::Silent;
                answer.failure = peer + " did not answer in time";
                break;
            case TransportFailure::None:
            case TransportFailure::BrokeOff:
                answer.failure_kind = AnswerFailure::BrokeOff;
                answer.failure = "the connection to " + peer + " broke off";
                break;
        }
    } else if (answer.body_reading == BodyReading::Text && !base::is_valid_utf8(answer.body)) {
        answer.body_reading = BodyReading::NotText;
        answer.unreadable = "not text";
    }
    // Whatever the branch, the body is kept only when it was read as text.
    if (!answer.answered() || answer.body_reading != BodyReading::Text) answer.body.clear();
    return answer;
}

}  // namespace tevra::core
