#include "core/http/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>
#include <new>

#include "base/unicode_text.h"

namespace tevra::core {
namespace {

void global_init_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
        s.remove_suffix(1);
    }
    return s;
}

std::optional<std::string> find_header(const std::vector<HttpHeader>& headers,
                                       std::string_view name) {
    for (const HttpHeader& h : headers) {
        if (base::equals_ascii_nocase(h.name, name)) return h.value;
    }
    return std::nullopt;
}

// What the header lines of all answers one request receives (a redirect chain's, interim answers'
// and trailers included) may add up to. Counted per request, not per answer: a status line cannot
// be told from a trailer line that begins with "HTTP/", so a count that each status line reset
// would let a peer go on for ever. A real answer has a few dozen lines of a few KiB.
constexpr std::size_t kMaxAnswerHeaderBytes = 256 * 1024;
constexpr std::size_t kMaxAnswerHeaderLines = 1000;

// The lines of one kind (headers or trailers) a request has received so far.
struct LineBudget {
    std::size_t bytes = 0;
    std::size_t lines = 0;

    // The failure text once `n` more bytes in one more line pass the caps, else "".
    std::string take(std::size_t n, const char* what) {
        bytes += n;
        lines += 1;
        if (bytes > kMaxAnswerHeaderBytes) {
            return std::string("the answer's ") + what + "s are larger than " +
                   std::to_string(kMaxAnswerHeaderBytes / 1024) + " KiB";
        }
        if (lines > kMaxAnswerHeaderLines) {
            return "the answer has more than " + std::to_string(kMaxAnswerHeaderLines) + " " +
                   what + " lines";
        }
        return {};
    }
};

// What one request header line may be. libcurl refuses a longer request with the code of running
// out of memory, and a server would refuse it anyway; a control character would split the request.
constexpr std::size_t kMaxRequestHeaderLineBytes = 16 * 1024;
constexpr std::size_t kMaxRequestHeaderBytes = 64 * 1024;

bool is_control(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && c != '\t') || u == 0x7f;
}

// Why the request's own header lines may not be sent, or "".
std::string request_header_problem(const std::vector<HttpHeader>& headers) {
    std::size_t total = 0;
    for (const HttpHeader& h : headers) {
        if (std::ranges::any_of(h.name, is_control)) {
            return "a header name of the request holds a control character";
        }
        const std::string which = !h.name.empty() && h.name.size() <= 64
                                      ? "the request's " + h.name + " header"
                                      : "a header of the request";
        if (std::ranges::any_of(h.value, is_control)) {
            return which + " holds a control character";
        }
        const std::size_t line = h.name.size() + 2 + h.value.size();
        if (line > kMaxRequestHeaderLineBytes) {
            return which + " is too large (over " +
                   std::to_string(kMaxRequestHeaderLineBytes / 1024) + " KiB)";
        }
        total += line;
        if (total > kMaxRequestHeaderBytes) {
            return "the request's headers are too large (over " +
                   std::to_string(kMaxRequestHeaderBytes / 1024) + " KiB together)";
        }
    }
    return {};
}

struct Transfer {
    CURL* curl = nullptr;
    const HttpRequest* request = nullptr;
    const HttpClient::BodySink* on_body = nullptr;
    std::optional<std::string> origin;  // set for same-origin redirects
    long status = 0;                    // of the answer whose headers are being read
    long body_status = 0;               // of the answer whose body is being read
    std::vector<HttpHeader> headers;
    std::uint64_t received = 0;
    bool error_status = false;
    bool cancelled = false;
    bool too_large = false;
    bool redirect_refused = false;
    bool silent = false;
    bool headers_too_large = false;
    std::string stop_text;
    // After the blank line that ends an answer's headers: what follows before the next status
    // line are trailers (sent after a chunked body). Nothing reads them: they are counted, not
    // kept.
    bool in_trailers = false;
    LineBudget header_lines;
    LineBudget trailer_lines;
    // The last time a byte of the body arrived (or the request began). Header and trailer lines
    // do not count: a peer could keep a silent answer up with them.
    std::chrono::steady_clock::time_point last_byte = std::chrono::steady_clock::now();

    bool cancel_requested() const { return request->cancel != nullptr && request->cancel->load(); }
};

size_t on_write(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    t->last_byte = std::chrono::steady_clock::now();
    const bool first_piece = t->body_status == 0;
    if (first_piece) curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &t->body_status);
    if (t->request->fail_on_error_status && t->body_status >= 400) {
        // An error answer's body is not content; stop reading it.
        t->error_status = true;
        return CURL_WRITEFUNC_ERROR;
    }
    if (first_piece && t->request->on_headers) {
        std::string failure = t->request->on_headers(t->body_status, t->headers);
        if (!failure.empty()) {
            t->stop_text = std::move(failure);
            return CURL_WRITEFUNC_ERROR;
        }
    }
    if (t->cancel_requested()) {
        t->cancelled = true;
        t->stop_text = "cancelled";
        return CURL_WRITEFUNC_ERROR;
    }
    const std::uint64_t cap = t->request->max_body_bytes;
    if (cap != 0 && t->received + n > cap) {
        // Never hand on a cut body as if it were whole.
        t->too_large = true;
        t->stop_text = "the answer is larger than " + std::to_string(cap) + " bytes";
        return CURL_WRITEFUNC_ERROR;
    }
    t->received += n;
    std::string failure = (*t->on_body)(
        t->body_status, std::span<const std::uint8_t>(reinterpret_cast<std::uint8_t*>(data), n));
    if (!failure.empty()) {
        t->stop_text = std::move(failure);
        return CURL_WRITEFUNC_ERROR;
    }
    return n;
}

// Each answer (a redirect's, a proxy's, a 100 Continue) starts with its status line: the headers
// and status kept are the final answer's. Every line counts against the request's caps; a request
// past them fails.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    std::string_view line(data, n);
    const bool status_line = line.starts_with("HTTP/");
    const bool trailer = t->in_trailers && !status_line;
    std::string over =
        (trailer ? t->trailer_lines : t->header_lines).take(n, trailer ? "trailer" : "header");
    if (!over.empty()) {
        t->headers_too_large = true;
        t->stop_text = std::move(over);
        return 0;
    }
    if (trailer) return n;
    if (status_line) {
        t->in_trailers = false;
        t->headers.clear();
        t->body_status = 0;
        t->status = 0;
        const auto space = line.find(' ');
        if (space != std::string_view::npos) {
            long status = 0;
            for (std::size_t i = space + 1; i < line.size() && line[i] >= '0' && line[i] <= '9';
                 ++i) {
                status = status * 10 + (line[i] - '0');
                if (status > 999) break;
            }
            t->status = status;
        }
        return n;
    }
    if (trim(line).empty()) {
        t->in_trailers = true;
        return n;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return n;
    HttpHeader header{std::string(trim(line.substr(0, colon))),
                      std::string(trim(line.substr(colon + 1)))};
    if (t->origin && t->status >= 300 && t->status < 400 &&
        base::equals_ascii_nocase(header.name, "location")) {
        // Resolve the target against the address being answered and refuse another origin
        // before libcurl follows it.
        char* current = nullptr;
        curl_easy_getinfo(t->curl, CURLINFO_EFFECTIVE_URL, &current);
        const bool same = current != nullptr && http_url_origin(header.value, current) == t->origin;
        if (!same) {
            t->redirect_refused = true;
            t->stop_text = "a redirect to another host was refused";
            return 0;
        }
    }
    t->headers.push_back(std::move(header));
    return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    if (t->cancel_requested()) {
        t->cancelled = true;
        t->stop_text = "cancelled";
        return 1;
    }
    const auto silence = t->request->silence_limit;
    if (silence.count() > 0 && std::chrono::steady_clock::now() - t->last_byte >= silence) {
        t->silent = true;
        return 1;
    }
    return 0;
}

struct HeaderList {
    curl_slist* list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
    bool add(const std::string& line) {
        curl_slist* next = curl_slist_append(list, line.c_str());
        if (next == nullptr) return false;
        list = next;
        return true;
    }
};

}  // namespace

std::optional<std::string> HttpOutcome::header(std::string_view name) const {
    return find_header(headers, name);
}

std::optional<std::string> HttpResponse::header(std::string_view name) const {
    return find_header(headers, name);
}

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

TransportFailure transport_failure(const HttpOutcome& outcome) {
    if (outcome.ok() || outcome.stopped_by_receiver || outcome.redirect_refused ||
        outcome.request_refused) {
        return TransportFailure::None;
    }
    if (outcome.no_connection) return TransportFailure::NoConnection;
    if (outcome.tls_failed) return TransportFailure::SecureConnection;
    if (outcome.timed_out) return TransportFailure::TimedOut;
    if (outcome.status >= 400) return TransportFailure::None;
    return TransportFailure::BrokeOff;
}

HttpOutcome HttpClient::send(const HttpRequest& request, const BodySink& on_body) {
    CURL* curl = handle_->curl;
    // Keeps the connection cache, clears the previous request's options.
    curl_easy_reset(curl);
    Transfer t;
    t.curl = curl;
    t.request = &request;
    t.on_body = &on_body;
    HttpOutcome out;
    if (request.redirects == RedirectPolicy::SameOrigin) {
        t.origin = http_url_origin(request.url);
        if (!t.origin) {
            out.failure = "not an http or https address: " + request.url;
            return out;
        }
    }
    char error_buffer[CURL_ERROR_SIZE] = {0};
    std::string range_text;
    if (request.range) {
        range_text =
            std::to_string(request.range->first) + "-" + std::to_string(request.range->second);
    }
    if (std::string problem = request_header_problem(request.headers); !problem.empty()) {
        out.request_refused = true;
        out.failure = std::move(problem);
        return out;
    }
    HeaderList headers;
    for (const HttpHeader& h : request.headers) {
        if (!headers.add(h.name + ": " + h.value)) throw std::bad_alloc();
    }
    // No "Expect: 100-continue" round trip before a body.
    if (!request.body.empty() && !find_header(request.headers, "expect")) headers.add("Expect:");

    const char* protocols = request.protocols == HttpProtocols::HttpsOnly ? "https" : "http,https";
    const std::chrono::milliseconds connect =
        request.connect_timeout.value_or(agent_.connect_timeout);
    MinimumRate rate;
    if (request.minimum_rate) {
        rate = *request.minimum_rate;
    } else {
        const long read_s = static_cast<long>((agent_.read_timeout.count() + 999) / 1000);
        rate.over = std::chrono::seconds(read_s < 1 ? 1 : read_s);
    }

    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    if (request.method == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else {
        if (request.method != "POST")
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    const bool sends_body = !request.body.empty() || request.method == "POST" ||
                            request.method == "PUT" || request.method == "PATCH";
    if (sends_body) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
    }
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION,
                     request.redirects == RedirectPolicy::None ? 0L : 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, request.max_redirects.value_or(agent_.max_redirects));
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect.count()));
    if (request.timeout.count() > 0) {
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    }
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(rate.bytes_per_second));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(rate.over.count()));
    curl_easy_setopt(curl, CURLOPT_USERAGENT, agent_.user_agent.c_str());
    if (headers.list != nullptr) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    if (request.direct) curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 256L * 1024L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_write);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    if (request.range) curl_easy_setopt(curl, CURLOPT_RANGE, range_text.c_str());

    CURLcode rc = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &out.status);
    curl_off_t pretransfer = 0;
    curl_easy_getinfo(curl, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    out.request_sent =
        out.status != 0 || (pretransfer > 0 && rc != CURLE_COULDNT_RESOLVE_HOST &&
                            rc != CURLE_COULDNT_CONNECT && rc != CURLE_SSL_CONNECT_ERROR);
    out.headers = std::move(t.headers);
    if (t.cancelled) {
        out.cancelled = true;
        out.stopped_by_receiver = true;
        out.failure = "cancelled";
    } else if (t.silent) {
        out.timed_out = true;
        out.failure =
            "nothing arrived for " +
            std::to_string(std::chrono::ceil<std::chrono::seconds>(request.silence_limit).count()) +
            " s";
    } else if (t.redirect_refused) {
        out.redirect_refused = true;
        out.failure = t.stop_text;
    } else if (t.headers_too_large) {
        out.headers_too_large = true;
        out.failure = t.stop_text;
    } else if (!t.stop_text.empty()) {
        out.stopped_by_receiver = true;
        out.too_large = t.too_large;
        out.failure = t.stop_text;
    } else if (t.error_status ||
               (rc == CURLE_OK && request.fail_on_error_status && out.status >= 400)) {
        out.failure = http_status_text(out.status);
    } else if (rc == CURLE_OUT_OF_MEMORY && error_buffer[0] == '\0') {
        // libcurl gives a header line past its limit (100 KiB) the code of running out of memory,
        // which alone would send the user looking at the wrong machine. (The request's own lines
        // were checked before it went out.)
        out.headers_too_large = true;
        out.failure = "the answer's headers are too large (or memory ran out)";
    } else if (rc != CURLE_OK) {
        out.timed_out = rc == CURLE_OPERATION_TIMEDOUT;
        curl_off_t connected = 0;
        curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connected);
        out.no_connection = rc == CURLE_COULDNT_RESOLVE_HOST || rc == CURLE_COULDNT_CONNECT ||
                            rc == CURLE_COULDNT_RESOLVE_PROXY ||
                            (out.timed_out && out.status == 0 && connected == 0);
        out.tls_failed = rc == CURLE_SSL_CONNECT_ERROR || rc == CURLE_PEER_FAILED_VERIFICATION ||
                         rc == CURLE_SSL_CERTPROBLEM || rc == CURLE_SSL_CACERT_BADFILE;
        out.failure = error_buffer[0] != '\0' ? std::string(error_buffer) : curl_easy_strerror(rc);
    }
    return out;
}

Result<HttpResponse> HttpClient::fetch(const HttpRequest& request) {
    HttpResponse response;
    HttpOutcome got = send(request, [&](long, std::span<const std::uint8_t> piece) -> std::string {
        response.body.append(reinterpret_cast<const char*>(piece.data()), piece.size());
        return {};
    });
    if (got.cancelled) return Error::cancelled();
    if (!got.ok()) return Error::network(request.url + ": " + got.failure);
    response.status = got.status;
    response.headers = std::move(got.headers);
    return response;
}

HttpOutcome HttpClient::get(const std::string& url, const BodySink& on_body,
                            std::optional<std::pair<std::uint64_t, std::uint64_t>> range,
                            const std::atomic<bool>* cancel) {
    HttpRequest request;
    request.url = url;
    request.range = range;
    request.cancel = cancel;
    request.fail_on_error_status = true;
    return send(request, on_body);
}

}  // namespace tevra::core
