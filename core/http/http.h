// A blocking HTTP GET client over libcurl for the download mirrors: follows redirects, honours
// the environment's proxy settings, applies connect and read time limits, and streams the body to
// a callback so that nothing large is held twice. One `HttpClient` is used by one thread at a time
// (it keeps its connections open between requests); any number may exist.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace tevra::core {

// How requests are made. The app layer sets `user_agent` to "TevraLauncher/{version}".
struct HttpAgent {
    std::chrono::milliseconds connect_timeout{8000};
    // A transfer that receives nothing for this long fails.
    std::chrono::milliseconds read_timeout{30000};
    std::string user_agent = "TevraLauncher";
    long max_redirects = 5;
};

// What one GET did. `status` is the final answer's status after redirects (0 when none came).
struct HttpOutcome {
    long status = 0;
    // Empty when the transfer completed (whatever the status); otherwise why it did not:
    // the client's description of a transport failure, or the text given by `on_body`.
    std::string failure;
    // True when `on_body` stopped the transfer (a local reason such as a write error, a limit or
    // the cancel flag), false for transport failures.
    bool stopped_by_receiver = false;
    bool cancelled = false;
};

class HttpClient {
public:
    explicit HttpClient(HttpAgent agent = {});
    ~HttpClient();
    HttpClient(HttpClient&&) noexcept;
    HttpClient& operator=(HttpClient&&) noexcept;

    const HttpAgent& agent() const { return agent_; }

    // Called with the answer's status and each piece of the body of an answer whose status is
    // below 400. Answer an empty text to go on, or a failure text to stop the transfer.
    using BodySink = std::function<std::string(long status, std::span<const std::uint8_t>)>;

    // GET `url`, with a "Range: bytes=first-last" header when `range` is given. Answers with a
    // status of 400 or more deliver no body. When `cancel` is set during the transfer, it stops
    // with `cancelled` true.
    HttpOutcome get(const std::string& url, const BodySink& on_body,
                    std::optional<std::pair<std::uint64_t, std::uint64_t>> range = std::nullopt,
                    const std::atomic<bool>* cancel = nullptr);

private:
    struct Handle;
    HttpAgent agent_;
    std::unique_ptr<Handle> handle_;
};

// The failure description for an answer with an error status, e.g. "HTTP 404".
std::string http_status_text(long status);

}  // namespace tevra::core
