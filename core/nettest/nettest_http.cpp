/*
 * Runs one blocking HTTP request per call through HttpClient; the GET and the POST differ only in
 * whether perform gets a body to send. The answer arrives in pieces through the send callback.
 * Pieces are always counted but kept only for a POST, so a GET holds no body in memory. A failed
 * or over-long transfer leaves status and body empty and fills transport_error instead.
 */
#include "core/nettest/nettest_http.h"

#include "core/http/http.h"

namespace tevra::core {
namespace {

OneShotAnswer perform(const std::string& url, const std::string* post_body,
                      std::chrono::milliseconds limit) {
    HttpRequest request;
    request.url = url;
    if (post_body != nullptr) {
        request.method = "POST";
        request.headers.push_back({"Content-Type", "application/json"});
        request.body = *post_body;
        // Only the POST sets a body cap; the GET answer is counted without one.
        request.max_body_bytes = kMaxAnswerBytes;
    }
    // One limit serves as both connect and total timeout. A limit below 1 ms is raised to 1 ms so
    // the timeout stays positive.
    const auto whole = limit.count() < 1 ? std::chrono::milliseconds(1) : limit;
    request.timeout = whole;
    request.connect_timeout = whole;
    request.redirects = RedirectPolicy::None;

    HttpClient client;
    OneShotAnswer answer;
    std::uint64_t count = 0;
    std::string body;
    HttpOutcome outcome =
        client.send(request, [&](long, std::span<const std::uint8_t> piece) -> std::string {
            count += piece.size();
            if (post_body != nullptr)
                body.append(reinterpret_cast<const char*>(piece.data()), piece.size());
            return {};
        });
    if (!outcome.ok()) {
        answer.transport_error =
            outcome.too_large ? std::string("the answer is too long") : outcome.failure;
        return answer;
    }
    answer.status = outcome.status;
    answer.body_bytes = count;
    answer.body = std::move(body);
    return answer;
}

}  // namespace

OneShotAnswer get_counting_once(const std::string& url, std::chrono::milliseconds limit) {
    return perform(url, nullptr, limit);
}

OneShotAnswer post_json_once(const std::string& url, const std::string& json_body,
                             std::chrono::milliseconds limit) {
    return perform(url, &json_body, limit);
}

}  // namespace tevra::core
