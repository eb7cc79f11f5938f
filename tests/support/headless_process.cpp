/*
 * Starts the headless launcher as a child process in a private home and reads its first stdout
 * line to learn its loopback port and bridge token. Every later call is an HTTP request to that
 * port, carrying the token in `X-Bridge-Token`. `pid_` is the shared state: `quit` and `kill` reap
 * the child and set it to -1, which turns `quit`, `kill` and `alive` into no-ops. The free helpers
 * build endpoint files that point nowhere reachable and wait for lines to appear in the log.
 */
#include "tests/support/headless_process.h"

#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/resident_memory.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace tevra::test {

namespace fs = std::filesystem;

namespace {

// The first line the child writes, waiting at most `limit`.
std::string read_first_line(int fd, std::chrono::milliseconds limit) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // `poll` returning 0 loops back here, so running out of time always ends in this throw.
        if (left.count() <= 0) throw std::runtime_error("tevra-headless said nothing");
        pollfd p{fd, POLLIN, 0};
        int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        char c = 0;
        // Reads one byte at a time, so nothing past the newline is taken from the pipe.
        ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        // `n == 0` means the child closed its stdout, usually because it exited, before a full
        // line arrived.
        if (n <= 0) throw std::runtime_error("tevra-headless ended before it listened: " + line);
        if (c == '\n') return line;
        line += c;
    }
}

}  // namespace

std::optional<fs::path> HeadlessProcess::binary(const fs::path& build_dir) {
    // The first candidate that exists as a regular file wins; the `error_code` keeps a missing
    // path from throwing.
    for (const char* rel :
         {"shell/tevra-headless", "tevra-headless", "shell/http/tevra-headless"}) {
        fs::path p = build_dir / rel;
        std::error_code ec;
        if (fs::is_regular_file(p, ec)) return p;
    }
    return std::nullopt;
}

HeadlessProcess::HeadlessProcess(const fs::path& program, const fs::path& home,
                                 const nlohmann::json& endpoints,
                                 const std::map<std::string, std::string>& extra_env,
                                 const std::vector<std::string>& extra_args) {
    const fs::path endpoints_file = home / "endpoints.json";
    // The release feed starts with the program: unless a test points it somewhere, its hosts are a
    // closed loopback port, never the built-in outside addresses.
    nlohmann::json with_feeds = endpoints;
    for (const char* key : {"code_hosting_api", "code_hosting_raw", "code_hosting_cdn"}) {
        if (with_feeds.is_object() && !with_feeds.contains(key))
            with_feeds[key] = "http://127.0.0.1:9";
    }
    test::write_file(endpoints_file, with_feeds.dump());
    fs::create_directories(home / "run");
    // Restricts the runtime folder to its owner, as an XDG runtime directory is expected to be.
    fs::permissions(home / "run", fs::perms::owner_all);

    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        auto eq = entry.find('=');
        if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    env["HOME"] = home.string();
    env["XDG_DATA_HOME"] = (home / "data").string();
    env["XDG_CONFIG_HOME"] = (home / "config").string();
    env["XDG_RUNTIME_DIR"] = (home / "run").string();
    // Applied last, so a test's `extra_env` can override even `HOME` and the XDG paths.
    for (const auto& [k, v] : extra_env) env[k] = v;
    std::vector<std::string> env_text;
    for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
    std::vector<char*> envp;
    // `envp` and `argv` point into `env_text` and `args`, which must outlive the `posix_spawn`
    // call.
    for (std::string& s : env_text) envp.push_back(s.data());
    envp.push_back(nullptr);

    std::vector<std::string> args{program.string(), "--endpoints", endpoints_file.string(),
                                  "--listen", "127.0.0.1:0"};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    std::vector<char*> argv;
    for (std::string& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);

    int out[2];
    // The dup2 onto fd 1 gives the child a stdout without the close-on-exec flag. The original
    // pipe ends still close on exec, so the child keeps only its stdout.
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // `argv[0]` is used as a path, with no `PATH` search.
    int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        throw std::runtime_error("cannot start tevra-headless");
    }
    std::string line;
    try {
        // If no line comes, the child is killed and reaped before the error is rethrown, so no
        // stray process is left behind.
        line = read_first_line(out[0], std::chrono::seconds(30));
    } catch (...) {
        ::close(out[0]);
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        throw;
    }
    ::close(out[0]);
    std::smatch m;
    static const std::regex kLine(R"(^listening http://127\.0\.0\.1:(\d+)/ (\S+)$)");
    if (!std::regex_match(line, m, kLine)) throw std::runtime_error("unexpected line: " + line);
    port_ = std::stoi(m[1]);
    token_ = m[2];
}

HeadlessProcess::~HeadlessProcess() { quit(); }

int HeadlessProcess::quit() {
    // Returns -1 once the child is already reaped.
    if (pid_ <= 0) return -1;
    {
        httplib::Client client("127.0.0.1", port_);
        client.set_read_timeout(5, 0);
        // The answer is ignored; only the child's exit counts.
        client.Post("/bridge/quit", {{"X-Bridge-Token", token_}}, "", "application/json");
    }
    int status = 0;
    int code = -1;
    // Waits about 5 s in 10 ms steps. A child that died from a signal reports -1.
    for (int i = 0; i < 500; ++i) {
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            pid_ = -1;
            return code;
        }
        ::usleep(10000);
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return code;
}

bool HeadlessProcess::alive() const {
    if (pid_ <= 0) return false;
    // A child that ended stays a zombie until waited for: look at its state, do not reap it.
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string pid_text, name, state;
    if (!(stat >> pid_text >> name >> state)) return false;
    return state != "Z" && state != "X";
}

// Reads the child's peak resident size from its `VmHWM:` status field.
std::size_t HeadlessProcess::peak_resident_bytes() const { return status_bytes(pid_, "VmHWM:"); }

void HeadlessProcess::kill() {
    // Unlike `quit`, no quit request is sent first; the child is killed and reaped at once.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

nlohmann::json HeadlessProcess::invoke(const std::string& cmd, const nlohmann::json& args) {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(60, 0);
    auto res = client.Post("/bridge/invoke", {{"X-Bridge-Token", token_}},
                           nlohmann::json{{"cmd", cmd}, {"args", args}}.dump(), "application/json");
    // The body is parsed whatever the HTTP status, and a body that is not JSON throws from
    // `parse`.
    if (!res) throw std::runtime_error("no answer to " + cmd);
    return nlohmann::json::parse(res->body);
}

nlohmann::json HeadlessProcess::opened() {
    httplib::Client client("127.0.0.1", port_);
    auto res = client.Get("/bridge/opened", {{"X-Bridge-Token", token_}});
    if (!res) throw std::runtime_error("no answer to /bridge/opened");
    return nlohmann::json::parse(res->body);
}

int HeadlessProcess::set_dialog_answer(const nlohmann::json& folder) {
    httplib::Client client("127.0.0.1", port_);
    auto res = client.Post("/bridge/dialog", {{"X-Bridge-Token", token_}},
                           nlohmann::json{{"folder", folder}}.dump(), "application/json");
    // Returns 0 when no answer came at all.
    return res ? res->status : 0;
}

fs::path built_headless() {
    // When the binary is not found, this returns a path that names no built file, so starting it
    // fails instead of falling back to some other program.
    return HeadlessProcess::binary(TEVRA_TEST_BINARY_DIR).value_or("tevra-headless-not-built");
}

nlohmann::json closed_endpoints(const std::vector<std::string>& api_hosts, double time_scale) {
    // Mirrors and the updater all point at the closed port; `lan_port` 0 is passed on as given.
    const std::string closed = "http://127.0.0.1:9/";
    return {{"mirrors", {closed}},
            {"api_hosts", api_hosts},
            {"updater_endpoints", {closed + "updater.json"}},
            {"lan_port", 0},
            {"time_scale", time_scale}};
}

bool wait_for_log(const fs::path& data_dir, const std::string& pattern,
                  std::chrono::milliseconds limit) {
    const std::regex re(pattern);
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        // Re-reads the whole `community.log` every 20 ms until the pattern matches anywhere or
        // time runs out.
        if (std::regex_search(read_text(data_dir / "community.log"), re)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace tevra::test
