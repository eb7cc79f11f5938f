// Runs the real `tevra-headless` for a test: in a private home folder (HOME and the XDG folders
// point into it) with an endpoints file, reads its first line for the address and the token,
// follows its event stream on a thread of its own, and ends it with /bridge/quit (killing it when
// it does not go). For tests of whole round trips through the bridge.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tevra::test {

class HeadlessProcess {
public:
    // `binary`: the tevra-headless program; `home`: an existing folder that becomes HOME;
    // `endpoints`: the endpoints document (written to `home`/endpoints.json).
    HeadlessProcess(const std::filesystem::path& binary, const std::filesystem::path& home,
                    const nlohmann::json& endpoints);
    ~HeadlessProcess();
    HeadlessProcess(const HeadlessProcess&) = delete;
    HeadlessProcess& operator=(const HeadlessProcess&) = delete;

    // Whether it started and printed its address (see `failure()` otherwise).
    bool running() const { return port_ > 0; }
    const std::string& failure() const { return failure_; }

    // POST /bridge/invoke: the bridge's answer {"ok": ..., "value"/"error": ...}; a transport
    // failure answers {"ok": false, "error": "transport: ..."}.
    nlohmann::json invoke(const std::string& command,
                          const nlohmann::json& args = nlohmann::json::object());
    // A request with the token; answers the status and the body (status 0 on a transport error).
    std::pair<int, std::string> post(const std::string& path, const std::string& body);
    std::pair<int, std::string> get(const std::string& path);

    // The events received so far, in order: (name, payload).
    std::vector<std::pair<std::string, nlohmann::json>> events() const;
    // Waits until `done(events)` holds or `limit` passes; answers whether it held.
    bool wait_events(const std::function<bool(const std::vector<std::pair<std::string, nlohmann::json>>&)>& done,
                     std::chrono::milliseconds limit);
    // Waits until the event stream is open.
    bool wait_stream_open(std::chrono::milliseconds limit);

private:
    void follow_events();

    pid_t pid_ = -1;
    int port_ = 0;
    std::string token_;
    std::string failure_;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool stream_open_ = false;
    std::vector<std::pair<std::string, nlohmann::json>> events_;
};

}  // namespace tevra::test
