// A scriptable loopback host (in-memory files) for tests of the mirror and community-host code:
// files served under a base path, each with a status and a delay that a test may change while it
// runs, and a log of the requests. Unknown paths answer 404. Thread-safe.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/loopback_http.h"

namespace tevra::test {

class ScriptedHost {
public:
    // Serves files under `base_path` (begins and ends with "/").
    explicit ScriptedHost(std::string base_path = "/tv/");

    // "http://127.0.0.1:PORT/tv/".
    std::string base() const { return http_.url() + base_path_; }
    // The text between "://" and the next "/" of `base()`.
    std::string host() const { return "127.0.0.1:" + std::to_string(http_.port()); }

    void put(const std::string& path, std::string body, int status = 200);
    void remove(const std::string& path);
    // Every answer waits this long first.
    void set_delay(std::chrono::milliseconds delay);
    // Every answer has this status (0: each file's own).
    void set_status_override(int status);

    // Request paths (below the base, with the query) in arrival order.
    std::vector<std::string> requests() const;
    std::vector<std::string> user_agents() const;

    // The community-service probe path, answered with a body long enough to count as an answer.
    void serve_message_probe();

private:
    struct File {
        std::string body;
        int status = 200;
    };
    std::string base_path_;
    LoopbackHttp http_;
    mutable std::mutex mutex_;
    std::map<std::string, File> files_;
    std::chrono::milliseconds delay_{0};
    int status_override_ = 0;
    std::vector<std::string> requests_;
    std::vector<std::string> agents_;
};

}  // namespace tevra::test
