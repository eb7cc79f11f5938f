#include "tests/support/headless_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <regex>

extern char** environ;

namespace tevra::test {
namespace {

namespace fs = std::filesystem;

// Reads one line from `fd` within `limit`; empty when none came.
std::string read_first_line(int fd, std::chrono::milliseconds limit) {
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                           deadline - std::chrono::steady_clock::now())
                           .count());
        if (::poll(&p, 1, left < 0 ? 0 : left) <= 0) break;
        char c;
        ssize_t got = ::read(fd, &c, 1);
        if (got <= 0) break;
        if (c == '\n') return line;
        line += c;
    }
    return {};
}

}  // namespace

HeadlessProcess::HeadlessProcess(const fs::path& binary, const fs::path& home,
                                 const nlohmann::json& endpoints) {
    fs::path endpoints_file = home / "endpoints.json";
    std::ofstream(endpoints_file) << endpoints.dump();
    fs::create_directories(home / "run");
    fs::permissions(home / "run", fs::perms::owner_all, fs::perm_options::replace);

    std::vector<std::string> env_text;
    const std::vector<std::pair<std::string, fs::path>> overrides{
        {"HOME", home},
        {"XDG_DATA_HOME", home / "data"},
        {"XDG_CONFIG_HOME", home / "config"},
        {"XDG_CACHE_HOME", home / "cache"},
        {"XDG_RUNTIME_DIR", home / "run"}};
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        bool replaced = false;
        for (const auto& [name, _] : overrides) replaced = replaced || entry.rfind(name + "=", 0) == 0;
        if (!replaced) env_text.push_back(entry);
    }
    for (const auto& [name, value] : overrides) env_text.push_back(name + "=" + value.string());
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    std::string program = binary.string(), a1 = "--endpoints", a2 = endpoints_file.string(),
                a3 = "--listen", a4 = "127.0.0.1:0";
    char* argv[] = {program.data(), a1.data(), a2.data(), a3.data(), a4.data(), nullptr};

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        failure_ = "pipe failed";
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        pid_ = -1;
        failure_ = "cannot start " + program + ": " + std::strerror(rc);
        return;
    }
    std::string line = read_first_line(out[0], std::chrono::seconds(30));
    ::close(out[0]);
    std::smatch m;
    static const std::regex first(R"(^listening http://127\.0\.0\.1:(\d+)/ (\S+)$)");
    if (!std::regex_match(line, m, first)) {
        failure_ = "unexpected first line: \"" + line + "\"";
        return;
    }
    port_ = std::stoi(m[1]);
    token_ = m[2];
    reader_ = std::thread([this] { follow_events(); });
}

HeadlessProcess::~HeadlessProcess() {
    if (pid_ > 0) {
        if (running()) post("/bridge/quit", "");
        int status = 0;
        bool ended = false;
        for (int i = 0; i < 500 && !ended; ++i) {
            ended = ::waitpid(pid_, &status, WNOHANG) == pid_;
            if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!ended) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
    }
    // The stream ends with the process.
    if (reader_.joinable()) reader_.join();
}

void HeadlessProcess::follow_events() {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(std::chrono::seconds(60));
    std::string buffer;
    client.Get("/bridge/events", {{"X-Bridge-Token", token_}},
               [&](const char* data, std::size_t size) {
                   buffer.append(data, size);
                   std::size_t end;
                   while ((end = buffer.find("\n\n")) != std::string::npos) {
                       std::string block = buffer.substr(0, end);
                       buffer.erase(0, end + 2);
                       std::string name, payload;
                       std::size_t start = 0;
                       while (start <= block.size()) {
                           std::size_t nl = block.find('\n', start);
                           if (nl == std::string::npos) nl = block.size();
                           std::string line = block.substr(start, nl - start);
                           if (line.rfind("event: ", 0) == 0) name = line.substr(7);
                           if (line.rfind("data: ", 0) == 0) payload += line.substr(6);
                           start = nl + 1;
                       }
                       std::lock_guard<std::mutex> g(mutex_);
                       stream_open_ = true;
                       if (!name.empty()) {
                           events_.emplace_back(name, nlohmann::json::parse(payload, nullptr, false));
                       }
                       changed_.notify_all();
                   }
                   return true;
               });
}

nlohmann::json HeadlessProcess::invoke(const std::string& command, const nlohmann::json& args) {
    auto [status, body] =
        post("/bridge/invoke", nlohmann::json{{"cmd", command}, {"args", args}}.dump());
    if (status == 0) return {{"ok", false}, {"error", "transport: " + body}};
    auto answer = nlohmann::json::parse(body, nullptr, false);
    if (answer.is_discarded()) return {{"ok", false}, {"error", "bad answer: " + body}};
    return answer;
}

std::pair<int, std::string> HeadlessProcess::post(const std::string& path, const std::string& body) {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(std::chrono::seconds(120));
    auto res = client.Post(path, {{"X-Bridge-Token", token_}}, body, "application/json");
    if (!res) return {0, httplib::to_string(res.error())};
    return {res->status, res->body};
}

std::pair<int, std::string> HeadlessProcess::get(const std::string& path) {
    httplib::Client client("127.0.0.1", port_);
    auto res = client.Get(path, {{"X-Bridge-Token", token_}});
    if (!res) return {0, httplib::to_string(res.error())};
    return {res->status, res->body};
}

std::vector<std::pair<std::string, nlohmann::json>> HeadlessProcess::events() const {
    std::lock_guard<std::mutex> g(mutex_);
    return events_;
}

bool HeadlessProcess::wait_events(
    const std::function<bool(const std::vector<std::pair<std::string, nlohmann::json>>&)>& done,
    std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return done(events_); });
}

bool HeadlessProcess::wait_stream_open(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return stream_open_; });
}

}  // namespace tevra::test
