#include "core/http/http.h"

#include <curl/curl.h>

#include <mutex>
#include <new>

namespace tevra::core {
namespace {

void global_init_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
    CURL* curl = nullptr;
    const HttpClient::BodySink* on_body = nullptr;
    const std::atomic<bool>* cancel = nullptr;
    long status = 0;
    bool error_status = false;
    std::string stop_text;
    bool cancelled = false;
};

size_t on_write(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (t->status == 0) curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &t->status);
    if (t->status >= 400) {
        // An error answer's body is not content; stop reading it.
        t->error_status = true;
        return CURL_WRITEFUNC_ERROR;
    }
    if (t->cancel != nullptr && t->cancel->load()) {
        t->cancelled = true;
        t->stop_text = "cancelled";
        return CURL_WRITEFUNC_ERROR;
    }
    std::string failure =
        (*t->on_body)(t->status, std::span<const std::uint8_t>(reinterpret_cast<std::uint8_t*>(data), n));
    if (!failure.empty()) {
        t->stop_text = std::move(failure);
        return CURL_WRITEFUNC_ERROR;
    }
    return n;
}

// A redirect's headers restart the status: the body callback reads the final one.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (n >= 5 && std::string_view(data, 5) == "HTTP/") t->status = 0;
    return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    if (t->cancel != nullptr && t->cancel->load()) {
        t->cancelled = true;
        t->stop_text = "cancelled";
        return 1;
    }
    return 0;
}

}  // namespace

struct HttpClient::Handle {
    CURL* curl = nullptr;
    ~Handle() {
        if (curl != nullptr) curl_easy_cleanup(curl);
    }
};

HttpClient::HttpClient(HttpAgent agent) : agent_(std::move(agent)), handle_(new Handle) {
    global_init_once();
    handle_->curl = curl_easy_init();
    if (handle_->curl == nullptr) throw std::bad_alloc();
}

HttpClient::~HttpClient() = default;
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;

std::string http_status_text(long status) { return "HTTP " + std::to_string(status); }

HttpOutcome HttpClient::get(const std::string& url, const BodySink& on_body,
                            std::optional<std::pair<std::uint64_t, std::uint64_t>> range,
                            const std::atomic<bool>* cancel) {
    CURL* curl = handle_->curl;
    // Keeps the connection cache, clears the previous request's options.
    curl_easy_reset(curl);
    Transfer t;
    t.curl = curl;
    t.on_body = &on_body;
    t.cancel = cancel;
    char error_buffer[CURL_ERROR_SIZE] = {0};
    std::string range_text;
    if (range) range_text = std::to_string(range->first) + "-" + std::to_string(range->second);

    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, agent_.max_redirects);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(agent_.connect_timeout.count()));
    // No byte for the read time limit ends the transfer.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    long read_s = static_cast<long>((agent_.read_timeout.count() + 999) / 1000);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, read_s < 1 ? 1L : read_s);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, agent_.user_agent.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 256L * 1024L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_write);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    if (range) curl_easy_setopt(curl, CURLOPT_RANGE, range_text.c_str());

    CURLcode rc = curl_easy_perform(curl);
    HttpOutcome out;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &out.status);
    if (t.cancelled) {
        out.cancelled = true;
        out.stopped_by_receiver = true;
        out.failure = "cancelled";
    } else if (!t.stop_text.empty()) {
        out.stopped_by_receiver = true;
        out.failure = t.stop_text;
    } else if (t.error_status || (rc == CURLE_OK && out.status >= 400)) {
        out.failure = http_status_text(out.status);
    } else if (rc != CURLE_OK) {
        out.failure = error_buffer[0] != '\0' ? std::string(error_buffer) : curl_easy_strerror(rc);
    }
    return out;
}

}  // namespace tevra::core
