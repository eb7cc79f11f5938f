// Runs the real `tevra-headless` program for a test, with its event stream: in a home folder of the test's own (HOME and
// the XDG folders point into it), with an endpoints file, reading its first line for the address
// and token. Commands go through POST /bridge/invoke; the server-sent events are collected on a
// thread of their own from before the constructor returns. The process is asked to quit (and killed if it does not) when the object
// goes away.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace httplib {
class Client;
}

namespace tevra::test {

class HeadlessSession {
public:
    // Starts `binary` with `--endpoints {home}/endpoints.json --listen 127.0.0.1:0`, having written
    // `endpoints` there. Throws std::runtime_error when it does not come up.
    HeadlessSession(const std::filesystem::path& binary, const std::filesystem::path& home,
                    const nlohmann::json& endpoints);
    ~HeadlessSession();
    HeadlessSession(const HeadlessSession&) = delete;
    HeadlessSession& operator=(const HeadlessSession&) = delete;

    // {"ok": ..., "value"/"error": ...} of one command.
    nlohmann::json invoke(const std::string& cmd, const nlohmann::json& args = nlohmann::json::object());
    // The events received so far: (name, payload).
    std::vector<std::pair<std::string, nlohmann::json>> events() const;
    // Asks the program to end and waits for it; answers its exit code (-1 when it was killed).
    int quit();

    // The path of tevra-headless in the build tree.
    static std::filesystem::path built_binary();

private:
    void read_events();
    pid_t pid_ = -1;
    int port_ = 0;
    std::string token_;
    std::unique_ptr<httplib::Client> client_;
    std::unique_ptr<httplib::Client> events_client_;
    std::thread events_thread_;
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, nlohmann::json>> events_;
    std::string pending_;
    bool stream_open_ = false;
};

}  // namespace tevra::test
