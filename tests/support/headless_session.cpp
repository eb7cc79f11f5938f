/*
 * Starts tevra-headless by fork and execve with an environment of its own, and reads the first
 * line it writes to stdout to learn the bridge's port and token. Two HTTP clients carry that
 * token: one for commands and quit, one held open on /bridge/events by a reader thread. The reader
 * appends each chunk to pending_ under mutex_, splits it into server-sent event blocks and stores
 * (name, payload) pairs that events() copies under the same lock. quit() ends the process, then
 * stops the events client and joins the thread.
 */
#include "tests/support/headless_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <stdexcept>

namespace tevra::test {
namespace {

namespace fs = std::filesystem;

// Reads one line from `fd` within `timeout`.
std::string read_line(int fd, std::chrono::milliseconds timeout) {
    std::string line;
    // The deadline is fixed once, so the timeout covers the whole line; reading one byte per call
    // takes nothing past the newline from the pipe.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) throw std::runtime_error("tevra-headless said nothing in time");
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char c = 0;
        ssize_t n = ::read(fd, &c, 1);
        // End of file means the child closed stdout, as when execve failed and it left through
        // _exit(127).
        if (n <= 0) throw std::runtime_error("tevra-headless ended before its first line: " + line);
        if (c == '\n') return line;
        line += c;
    }
}

}  // namespace

fs::path HeadlessSession::built_binary() {
    return fs::path(TEVRA_TEST_BINARY_DIR) / "shell" / "tevra-headless";
}

HeadlessSession::HeadlessSession(const fs::path& binary, const fs::path& home,
                                 const nlohmann::json& endpoints) {
    fs::create_directories(home / "run");
    // XDG runtime directories are expected to be private to their user, mode 0700.
    fs::permissions(home / "run", fs::perms::owner_all, fs::perm_options::replace);
    fs::path endpoints_file = home / "endpoints.json";
    std::ofstream(endpoints_file) << endpoints.dump();

    // The child gets only these variables; none of this process's own environment is passed on.
    std::vector<std::string> env_texts = {
        "HOME=" + home.string(),
        "XDG_DATA_HOME=" + (home / "data").string(),
        "XDG_CONFIG_HOME=" + (home / "config").string(),
        "XDG_CACHE_HOME=" + (home / "cache").string(),
        "XDG_RUNTIME_DIR=" + (home / "run").string(),
        "LANG=C.UTF-8",
        "PATH=/usr/bin:/bin",
    };
    std::vector<std::string> arg_texts = {binary.string(), "--endpoints", endpoints_file.string(),
                                          "--listen", "127.0.0.1:0"};
    std::vector<char*> env, argv;
    for (auto& e : env_texts) env.push_back(e.data());
    env.push_back(nullptr);
    for (auto& a : arg_texts) argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2];
    // Both ends close on exec, and dup2 does not carry that flag, so in the child only the copy on
    // stdout survives execve.
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::execve(argv[0], argv.data(), env.data());
        ::_exit(127);
    }
    ::close(out[1]);
    std::string line;
    try {
        line = read_line(out[0], std::chrono::seconds(20));
    } catch (...) {
        ::close(out[0]);
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        // A failed start kills and reaps the child before rethrowing.
        throw;
    }
    ::close(out[0]);
    std::smatch m;
    if (!std::regex_match(line, m, std::regex(R"(listening http://127\.0\.0\.1:(\d+)/ (\S+))"))) {
        throw std::runtime_error("unexpected first line: " + line);
    }
    port_ = std::stoi(m[1]);
    token_ = m[2];
    client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
    client_->set_read_timeout(60, 0);
    client_->set_default_headers({{"X-Bridge-Token", token_}});
    events_client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
    // An hour per read, since the stream can stay quiet a long time between events.
    events_client_->set_read_timeout(3600, 0);
    events_client_->set_default_headers({{"X-Bridge-Token", token_}});
    events_thread_ = std::thread([this] { read_events(); });
    // The stream begins with a comment: once it is here, no later event is missed.
    for (int i = 0; i < 1000; ++i) {
        {
            std::lock_guard lock(mutex_);
            if (stream_open_) return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Reached after 1000 checks 10 ms apart, about 10 seconds without any chunk of the stream.
    throw std::runtime_error("the event stream of tevra-headless did not open");
}

void HeadlessSession::read_events() {
    // Get returns only when the stream ends or quit() calls stop(); the callback returning true
    // keeps it reading.
    events_client_->Get("/bridge/events", [this](const char* data, size_t len) {
        std::lock_guard lock(mutex_);
        stream_open_ = true;
        pending_.append(data, len);
        std::size_t end;
        // Example: the chunk "event: a\ndata: {}\n\nevent: b" stores event a and keeps "event: b"
        // in pending_ until its blank line arrives.
        while ((end = pending_.find("\n\n")) != std::string::npos) {
            std::string block = pending_.substr(0, end);
            pending_.erase(0, end + 2);
            std::string name, payload;
            std::size_t pos = 0;
            while (pos <= block.size()) {
                std::size_t nl = block.find('\n', pos);
                std::string l = block.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
                if (l.rfind("event: ", 0) == 0) name = l.substr(7);
                if (l.rfind("data: ", 0) == 0) payload += l.substr(6);
                if (nl == std::string::npos) break;
                pos = nl + 1;
            }
            // Blocks without an event line, such as the opening comment, are dropped; parsing with
            // exceptions off stores a discarded value for non-JSON text instead of throwing on the
            // reader thread.
            if (!name.empty()) {
                events_.emplace_back(name, nlohmann::json::parse(payload, nullptr, false));
            }
        }
        return true;
    });
}

nlohmann::json HeadlessSession::invoke(const std::string& cmd, const nlohmann::json& args) {
    nlohmann::json body = {{"cmd", cmd}, {"args", args}};
    auto res = client_->Post("/bridge/invoke", body.dump(), "application/json");
    // Only a missing or non-200 response throws; the answer's ok flag is left to the caller.
    if (!res || res->status != 200) throw std::runtime_error("invoke " + cmd + " failed");
    return nlohmann::json::parse(res->body);
}

std::vector<std::pair<std::string, nlohmann::json>> HeadlessSession::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

int HeadlessSession::quit() {
    // A second call, such as the destructor's after an explicit quit, returns -1 at once.
    if (pid_ < 0) return -1;
    client_->Post("/bridge/quit", "", "application/json");
    int status = 0;
    int code = -1;
    // Up to 100 checks 50 ms apart, about 5 seconds, before SIGKILL; an end by signal also gives
    // -1.
    for (int i = 0; i < 100; ++i) {
        pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            pid_ = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (pid_ >= 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    // The process has ended by now; stopping the client unblocks read_events so the join can
    // finish.
    events_client_->stop();
    if (events_thread_.joinable()) events_thread_.join();
    return code;
}

HeadlessSession::~HeadlessSession() { quit(); }

}  // namespace tevra::test
