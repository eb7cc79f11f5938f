// The one-shot HTTP requests of the network checks, made through the launcher's HTTP client: a GET
// whose body is only counted (the publisher's leaderboard list) and a JSON POST whose answer body
// is kept (the node-quality API). Each request has a limit for the whole request, follows no
// redirect and keeps at most a bounded answer. Blocking; any thread; nothing shared between calls.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace tevra::core {

struct OneShotAnswer {
    // Empty when an answer came (whatever its status); else why none did.
    std::string transport_error;
    long status = 0;
    // GET: the body's length; POST: the body itself (at most `kMaxAnswerBytes`).
    std::uint64_t body_bytes = 0;
    std::string body;
};

// Answer bodies kept by `post_json_once`; a longer answer is a transport error.
inline constexpr std::size_t kMaxAnswerBytes = 4u << 20;

OneShotAnswer get_counting_once(const std::string& url, std::chrono::milliseconds limit);
OneShotAnswer post_json_once(const std::string& url, const std::string& json_body,
                             std::chrono::milliseconds limit);

}  // namespace tevra::core
