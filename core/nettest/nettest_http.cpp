#include "core/nettest/nettest_http.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace tevra::core {
namespace {

struct Sink {
    bool keep = false;
    std::uint64_t count = 0;
    std::string body;
    bool too_long = false;
};

size_t on_write(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const size_t n = size * count;
    sink->count += n;
    if (sink->keep) {
        if (sink->body.size() + n > kMaxAnswerBytes) {
            sink->too_long = true;
            return CURL_WRITEFUNC_ERROR;
        }
        sink->body.append(data, n);
    }
    return n;
}

OneShotAnswer perform(const std::string& url, const std::string* post_body, std::chrono::milliseconds limit) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    OneShotAnswer answer;
    if (!curl) {
        answer.transport_error = "cannot start a request";
        return answer;
    }
    Sink sink;
    sink.keep = post_body != nullptr;
    char error_buffer[CURL_ERROR_SIZE] = {0};
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, &curl_slist_free_all);
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count() < 1 ? 1 : limit.count()));
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    if (post_body != nullptr) {
        headers.reset(curl_slist_append(nullptr, "Content-Type: application/json"));
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(post_body->size()));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, post_body->data());
    } else {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }
    CURLcode rc = curl_easy_perform(c);
    if (sink.too_long) {
        answer.transport_error = "the answer is too long";
    } else if (rc != CURLE_OK) {
        answer.transport_error = error_buffer[0] != '\0' ? std::string(error_buffer) : curl_easy_strerror(rc);
    } else {
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
        answer.body_bytes = sink.count;
        answer.body = std::move(sink.body);
    }
    return answer;
}

}  // namespace

OneShotAnswer get_counting_once(const std::string& url, std::chrono::milliseconds limit) {
    return perform(url, nullptr, limit);
}

OneShotAnswer post_json_once(const std::string& url, const std::string& json_body, std::chrono::milliseconds limit) {
    return perform(url, &json_body, limit);
}

}  // namespace tevra::core
