#include "app/community/web_fetch.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "base/utf8.h"

namespace tevra::app {
namespace {

struct CurlFree {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistFree {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct Sink {
    std::string* body = nullptr;
    std::size_t cap = 0;
    bool over_cap = false;
};

size_t collect(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const size_t n = size * count;
    if (sink->body->size() + n > sink->cap) {
        sink->over_cap = true;
        return CURL_WRITEFUNC_ERROR;
    }
    sink->body->append(data, n);
    return n;
}

long whole_ms(std::chrono::milliseconds d) { return d.count() > 0 ? long(d.count()) : 0L; }

}  // namespace

WebAnswer web_fetch(const WebRequest& request) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    WebAnswer answer;
    std::unique_ptr<CURL, CurlFree> h(curl_easy_init());
    if (!h) {
        answer.failure = request.url + ": the HTTP client could not be set up";
        return answer;
    }
    CURL* c = h.get();
    std::string body;
    Sink sink{&body, request.body_cap};
    std::unique_ptr<curl_slist, SlistFree> headers;
    for (const auto& [name, value] : request.headers) {
        const std::string line = name + ": " + value;
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (grown == nullptr) {
            answer.failure = request.url + ": out of memory";
            return answer;
        }
        headers.release();
        headers.reset(grown);
    }
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, whole_ms(request.connect_limit));
    if (request.time_limit.count() > 0) {
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, whole_ms(request.time_limit));
    } else if (request.read_limit.count() > 0) {
        // Without an overall limit, a transfer that stalls for the read limit fails.
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME,
                         std::max(1L, whole_ms(request.read_limit) / 1000));
    }
    curl_easy_setopt(c, CURLOPT_USERAGENT, "TevraLauncher");
    if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    if (request.method == "POST") {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
    }
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    char error_text[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);

    const CURLcode rc = curl_easy_perform(c);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
    if (answer.status >= 400) {
        answer.failure = request.url + ": status code " + std::to_string(answer.status);
        answer.surely_not_delivered = true;
        return answer;
    }
    if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && sink.over_cap)) {
        curl_off_t pretransfer = 0;
        curl_easy_getinfo(c, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
        answer.surely_not_delivered = rc == CURLE_COULDNT_RESOLVE_HOST ||
                                      rc == CURLE_COULDNT_CONNECT ||
                                      rc == CURLE_SSL_CONNECT_ERROR || pretransfer == 0;
        answer.status = 0;
        answer.failure = request.url + ": " +
                         (error_text[0] != 0 ? std::string(error_text) : curl_easy_strerror(rc));
        return answer;
    }
    answer.body_is_text = !sink.over_cap && core::is_valid_utf8(body);
    if (answer.body_is_text) answer.body = std::move(body);
    return answer;
}

}  // namespace tevra::app
