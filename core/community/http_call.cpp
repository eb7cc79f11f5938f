#include "core/community/http_call.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

namespace tevra::core {
namespace {

using Clock = std::chrono::steady_clock;

void curl_init_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlText {
    char* text = nullptr;
    ~CurlText() { curl_free(text); }
};

// The state of one transfer (one hop of a redirect chain), seen by the callbacks.
struct Transfer {
    CURL* curl = nullptr;
    const HttpCall* call = nullptr;
    long status = 0;
    bool delivering = false;  // the status was checked and body bytes go to the sink
    std::string body;
    bool too_large = false;
    bool stopped = false;
    bool read_timed_out = false;
    Clock::time_point last_data;
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    // Each new status line (after a 100 Continue, say) starts the answer again.
    if (n >= 5 && std::string_view(data, 5) == "HTTP/") t->status = 0;
    t->last_data = Clock::now();
    return n;
}

size_t on_write(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    t->last_data = Clock::now();
    if (t->status == 0) curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &t->status);
    // Error answers and redirects are not content.
    if (t->status >= 300) return n;
    if (t->call->cancel != nullptr && t->call->cancel->load()) {
        t->stopped = true;
        return CURL_WRITEFUNC_ERROR;
    }
    if (t->call->on_data) {
        if (!t->call->on_data(std::string_view(data, n))) {
            t->stopped = true;
            return CURL_WRITEFUNC_ERROR;
        }
        return n;
    }
    if (t->body.size() + n > t->call->body_cap) {
        t->too_large = true;
        return CURL_WRITEFUNC_ERROR;
    }
    t->body.append(data, n);
    return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    if (t->call->cancel != nullptr && t->call->cancel->load()) {
        t->stopped = true;
        return 1;
    }
    if (t->call->read_timeout.count() > 0 && Clock::now() - t->last_data > t->call->read_timeout) {
        t->read_timed_out = true;
        return 1;
    }
    return 0;
}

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

std::string url_origin(std::string_view url) {
    auto parts = parse_url(url);
    if (!parts) return {};
    return parts->scheme + "://" + parts->host + ":" + parts->port;
}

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
    curl_init_once();
    HttpReply reply;
    const auto started = Clock::now();
    std::string url = call.url;
    std::string method = call.method;
    std::optional<std::string> body = call.body;
    const std::string first_origin = url_origin(call.url);

    for (int hop = 0;; ++hop) {
        std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
        if (!curl) {
            reply.error = "could not start an HTTP request";
            reply.transport_failure = true;
            return reply;
        }
        CURL* h = curl.get();
        Transfer t;
        t.curl = h;
        t.call = &call;
        t.last_data = Clock::now();
        char error_text[CURL_ERROR_SIZE] = {};

        std::unique_ptr<curl_slist, SlistDeleter> headers;
        for (const auto& [name, value] : call.headers) {
            std::string line = name + ": " + value;
            headers.reset(curl_slist_append(headers.release(), line.c_str()));
        }
        if (method == "POST") {
            // An empty Expect keeps libcurl from waiting for a 100 Continue.
            headers.reset(curl_slist_append(headers.release(), "Expect:"));
        }

        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_PROXY, "");
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(std::max<long long>(call.connect_timeout.count(), 1)));
        if (call.total_timeout.count() > 0) {
            auto left = call.total_timeout -
                        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
            curl_easy_setopt(h, CURLOPT_TIMEOUT_MS,
                             static_cast<long>(std::max<long long>(left.count(), 1)));
        }
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_write);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
        if (method == "POST") {
            curl_easy_setopt(h, CURLOPT_POST, 1L);
            const std::string& text = body ? *body : std::string();
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(text.size()));
            curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, text.c_str());
        } else {
            curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        }

        CURLcode rc = curl_easy_perform(h);
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        reply.status = status;

        if (t.stopped) {
            reply.cancelled = true;
            reply.error = "cancelled";
            return reply;
        }
        if (t.too_large) {
            reply.too_large = true;
            reply.error = "the answer is larger than " + std::to_string(call.body_cap) + " bytes";
            return reply;
        }
        if (t.read_timed_out) {
            reply.read_timed_out = true;
            reply.transport_failure = status == 0;
            reply.error = "no data for " + std::to_string(call.read_timeout.count()) + " ms";
            return reply;
        }
        if (rc != CURLE_OK) {
            reply.transport_failure = true;
            reply.error = error_text[0] != '\0' ? std::string(error_text) : curl_easy_strerror(rc);
            return reply;
        }
        if (status >= 300 && status < 400) {
            char* location = nullptr;
            curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location);
            if (location != nullptr) {
                if (hop >= call.max_redirects) {
                    reply.error = "too many redirects";
                    return reply;
                }
                std::string next = location;
                if (call.same_origin_redirects && url_origin(next) != first_origin) {
                    reply.error = url_without_query(url) + ": redirect to another host refused";
                    return reply;
                }
                auto parts = parse_url(next);
                if (!parts || (parts->scheme != "http" && parts->scheme != "https")) {
                    reply.error = url_without_query(url) + ": redirect to an unsupported address";
                    return reply;
                }
                // As browsers do: a 303, and a 301/302 after a POST, continue as a GET.
                if (status == 303 || (method == "POST" && (status == 301 || status == 302))) {
                    method = "GET";
                    body.reset();
                }
                url = std::move(next);
                continue;
            }
        }
        if (status >= 400) {
            reply.error = url_without_query(url) + ": status code " + std::to_string(status);
            return reply;
        }
        reply.body = std::move(t.body);
        return reply;
    }
}

}  // namespace tevra::core
