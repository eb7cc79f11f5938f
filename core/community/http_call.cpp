#include "core/community/http_call.h"

#include "core/http/http.h"

namespace tevra::core {

HttpReply perform_http(const HttpCall& call) {
    HttpAgent agent;
    agent.connect_timeout = call.connect_timeout;
    agent.max_redirects = call.max_redirects;
    HttpClient client(agent);

    HttpRequest request;
    request.method = call.method;
    request.url = call.url;
    // The community service is always asked directly, never through a proxy of the environment.
    request.direct = true;
    for (const auto& [name, value] : call.headers) request.headers.push_back({name, value});
    if (call.body) request.body = *call.body;
    request.timeout = call.total_timeout;
    request.connect_timeout = call.connect_timeout;
    // Silence is measured as no byte for the limit, not as an average rate: the event stream's
    // keep-alives are a few bytes a minute, and a rate rule would cut a healthy stream.
    request.minimum_rate = MinimumRate{0, std::chrono::seconds{0}};
    request.silence_limit = call.read_timeout;
    request.redirects =
        call.same_origin_redirects ? RedirectPolicy::SameOrigin : RedirectPolicy::Follow;
    request.max_redirects = call.max_redirects;
    request.max_body_bytes = call.on_data ? 0 : call.body_cap;
    request.cancel = call.cancel;

    HttpReply reply;
    bool sink_stopped = false;
    HttpOutcome out =
        client.send(request, [&](long status, std::span<const std::uint8_t> piece) -> std::string {
            // An error answer's body is not content.
            if (status >= 300) return {};
            std::string_view text(reinterpret_cast<const char*>(piece.data()), piece.size());
            if (call.on_data) {
                if (!call.on_data(text)) {
                    sink_stopped = true;
                    return "stopped by the reader";
                }
                return {};
            }
            reply.body.append(text);
            return {};
        });
    reply.status = out.status;
    reply.request_sent = out.request_sent || out.status > 0;
    const std::string shown_url = url_without_query(call.url);
    if (out.cancelled || sink_stopped) {
        reply.cancelled = true;
        reply.error = "cancelled";
        reply.body.clear();
    } else if (out.too_large) {
        reply.too_large = true;
        reply.error = out.failure;
        reply.body.clear();
    } else if (out.redirect_refused) {
        reply.error = shown_url + ": redirect to another host refused";
    } else if (!out.ok()) {
        reply.read_timed_out =
            out.timed_out && !out.no_connection && call.total_timeout.count() == 0;
        reply.transport_failure = true;
        reply.detail = shown_url + ": " + out.failure;
        // Chosen from the failure's kind; the library's words stay in `detail`.
        if (out.no_connection) {
            reply.error = "could not connect to the community service";
        } else if (out.tls_failed) {
            reply.error = "the secure connection to the community service failed";
        } else if (reply.read_timed_out) {
            reply.error =
                "no data for " +
                std::to_string(std::chrono::ceil<std::chrono::seconds>(call.read_timeout).count()) +
                " s";
        } else if (out.timed_out) {
            reply.error = "the community service did not answer in time";
        } else {
            reply.error = "the connection to the community service broke off";
        }
    } else if (out.status >= 400) {
        reply.error = shown_url + ": status code " + std::to_string(out.status);
        reply.body.clear();
    }
    return reply;
}

}  // namespace tevra::core
