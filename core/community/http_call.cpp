#include "core/community/http_call.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "core/http/http.h"

namespace tevra::core {
namespace {

struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlText {
    char* text = nullptr;
    ~CurlText() { curl_free(text); }
};

bool is_loopback_host(std::string host) {
    std::transform(host.begin(), host.end(), host.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (host == "localhost" || host == "[::1]" || host == "::1") return true;
    // 127.0.0.0/8 written as a dotted IPv4 address.
    if (host.rfind("127.", 0) != 0) return false;
    int dots = 0;
    for (char c : host) {
        if (c == '.') {
            ++dots;
        } else if (!std::isdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return dots == 3;
}

struct UrlParts {
    std::string scheme, host, port;
};

std::optional<UrlParts> parse_url(std::string_view url) {
    std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
    if (!u) return std::nullopt;
    std::string text(url);
    if (curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
    UrlParts parts;
    CurlText scheme, host, port;
    if (curl_url_get(u.get(), CURLUPART_SCHEME, &scheme.text, 0) != CURLUE_OK) return std::nullopt;
    if (curl_url_get(u.get(), CURLUPART_HOST, &host.text, 0) != CURLUE_OK) return std::nullopt;
    if (curl_url_get(u.get(), CURLUPART_PORT, &port.text, CURLU_DEFAULT_PORT) != CURLUE_OK) {
        return std::nullopt;
    }
    parts.scheme = scheme.text;
    parts.host = host.text;
    parts.port = port.text;
    for (auto* s : {&parts.scheme, &parts.host}) {
        std::transform(s->begin(), s->end(), s->begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    }
    return parts;
}

}  // namespace

std::string url_without_query(std::string_view url) {
    auto cut = url.find_first_of("?#");
    return std::string(url.substr(0, cut));
}

std::string url_origin(std::string_view url) { return http_url_origin(url).value_or(""); }

bool token_may_go_to(std::string_view url) {
    auto parts = parse_url(url);
    if (!parts) return false;
    if (parts->scheme == "https") return true;
    return parts->scheme == "http" && is_loopback_host(parts->host);
}

std::string percent_encode(std::string_view value) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : value) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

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
