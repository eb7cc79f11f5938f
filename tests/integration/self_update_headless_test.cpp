// The self-update through the real program: `tevra-headless` driven over its bridge, against a
// loopback feed and download server. An installed copy (the program copied beside an
// `uninstall` file) finds the update, downloads it, starts the installer and exits with 0.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "tests/support/loopback_http.h"
#include "tests/support/minisign_keys.h"
#include "tests/support/temp_dir.h"

// `environ` is the POSIX list of this test process's own environment strings, filtered below into
// the child's environment.
extern char** environ;

namespace tevra::app {
namespace {

using nlohmann::json;

// One running `tevra-headless`, ended when the owner goes if it has not ended by itself.
class Headless {
public:
    // Spawns the program with a private HOME, TMPDIR and XDG_RUNTIME_DIR under `home`, stdout
    // piped back and stderr sent to a file, then reads stdout's first line to learn the bridge's
    // port and token. Every failure returns early with port 0, so `started()` reports false and
    // the constructor never throws for a failed spawn.
    Headless(const std::filesystem::path& program, const std::filesystem::path& endpoints,
             const std::filesystem::path& home) {
        // Every inherited variable is kept except HOME, TMPDIR and the XDG_* ones, so the child
        // cannot reach the tester's real home or runtime folders.
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            // An entry without '=' makes find return npos, so substr takes the whole entry as the
            // name.
            const std::string name = entry.substr(0, entry.find('='));
            if (name != "HOME" && name != "TMPDIR" && !name.starts_with("XDG_")) {
                env.push_back(entry);
            }
        }
        env.push_back("HOME=" + home.string());
        env.push_back("TMPDIR=" + (home / "tmp").string());
        env.push_back("XDG_RUNTIME_DIR=" + (home / "run").string());
        // The folders are made before the spawn because the environment already points the child
        // at them.
        std::filesystem::create_directories(home / "tmp");
        std::filesystem::create_directories(home / "run");
        // The runtime folder gets mode 0700 with `replace`, the owner-only mode the XDG base
        // directory rules ask of XDG_RUNTIME_DIR.
        std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);

        // Port 0 lets the system pick a free port; the program reports the one it got on its first
        // line.
        const std::vector<std::string> argv{program.string(), "--endpoints", endpoints.string(),
                                            "--listen", "127.0.0.1:0"};
        std::vector<char*> args, envp;
        // posix_spawn takes non-const char* arrays; the strings in `argv` and `env` outlive the
        // call, and both arrays end in nullptr as exec requires.
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);

        int out[2];
        // O_CLOEXEC keeps both pipe ends out of the child, while the dup2 action gives the child a
        // descriptor 1 without that flag, so it still writes into the pipe.
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        // In the child, descriptor 2 is opened as `stderr.txt` in the private home, truncated,
        // with mode 0600.
        posix_spawn_file_actions_addopen(&actions, 2, (home / "stderr.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int rc = ::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        // The write end was closed in the parent above, so a child that dies before printing makes
        // the read loop end at end of file instead of blocking.
        if (rc != 0) {
            pid_ = -1;
            ::close(out[0]);
            return;
        }
        // The first line: "listening http://127.0.0.1:PORT/ TOKEN".
        std::string line;
        // One byte per read stops exactly at the first newline or at end of file, so nothing past
        // the first line is taken from the pipe.
        char c = 0;
        while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(out[0]);
        const auto port_at = line.find("127.0.0.1:");
        const auto space = line.rfind(' ');
        if (!line.starts_with("listening ") || port_at == std::string::npos) return;
        port_ = std::stoi(line.substr(port_at + 10));
        token_ = line.substr(space + 1);
    }

    // Only a child whose exit code was never collected is killed and reaped, so an ended process
    // is not signalled and none is left as a zombie; after a timed-out wait_exit it is still
    // killed.
    ~Headless() {
        if (pid_ > 0 && !exit_code_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    // True only when the first line gave a port and a non-empty token.
    bool started() const { return port_ > 0 && !token_.empty(); }

    // {"ok": ..., "value"/"error": ...}, or null when the bridge did not answer.
    json invoke(const std::string& cmd, const json& args = json::object()) {
        // A fresh client per call; the 120 s read limit covers commands such as launcher_install,
        // which answer only after a download.
        httplib::Client client("127.0.0.1", port_);
        client.set_read_timeout(120, 0);
        // The token read from the program's first line goes in the X-Bridge-Token header of every
        // bridge request.
        auto res = client.Post("/bridge/invoke", {{"X-Bridge-Token", token_}},
                               json{{"cmd", cmd}, {"args", args}}.dump(), "application/json");
        // No response (refused connection, process gone) or any status but 200 gives null; a body
        // that is not JSON parses to a discarded value, because exceptions are turned off.
        if (!res || res->status != 200) return nullptr;
        return json::parse(res->body, nullptr, false);
    }

    // The answer is ignored; wait_exit is what observes the program ending.
    void quit() {
        httplib::Client client("127.0.0.1", port_);
        client.Post("/bridge/quit", {{"X-Bridge-Token", token_}}, "", "text/plain");
    }

    // The exit code once the process ended (bounded wait), or nothing.
    std::optional<int> wait_exit() {
        // Polls with WNOHANG every 20 ms for up to 60 s. A normal exit gives its status, a death
        // by signal 128 plus the signal number, e.g. 137 after SIGKILL (9). Once collected, the
        // code is kept and later calls return it without waiting.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!exit_code_ && std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        return exit_code_;
    }

    int port() const { return port_; }
    const std::string& token() const { return token_; }

private:
    // Stays -1 when the spawn fails; the destructor signals only positive pids.
    pid_t pid_ = -1;
    int port_ = 0;
    std::string token_;
    // Set once waitpid has reaped the child, after which the pid must not be waited on or
    // signalled again.
    std::optional<int> exit_code_;
};

// A signed shell installer, one loopback community host serving both the feed and the download,
// and an endpoints file that points the program at them.
class SelfUpdateHeadlessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The program's path comes from TEVRA_BINARY_DIR at build time; without the built file
        // each test stops here.
        ASSERT_TRUE(std::filesystem::exists(built)) << "tevra-headless is not built: " << built;
        std::filesystem::create_directories(dir / "keys");
        std::filesystem::create_directories(dir / "program");
        keys = test::make_minisign_tool_keys(dir / "keys");
        // The installer writes "ran N" (N its argument count) to a temporary file and renames it
        // to `ran`, so a test polling for `ran` never reads it half written.
        installer = "#!/bin/sh\necho \"ran $#\" > '" + (dir / "ran.tmp").string() + "'\nmv '" +
                    (dir / "ran.tmp").string() + "' '" + (dir / "ran").string() + "'\n";
        test::write_file(dir / "installer", installer);
        // Signed with the fixture's key and the trusted comment "TevraLauncher 99.0.0", then
        // base64-encoded as the feed carries it.
        const std::string signature = test::base64_encode(
            test::minisign_tool_sign(keys, dir / "installer", true, "TevraLauncher 99.0.0"));

        // The community host: the feed, and every other request it may get from the program.
        community.server().Get(
            ".*", [this, signature](const httplib::Request& req, httplib::Response& res) {
                // Only requests for the feed path are counted; the feed offers 99.0.0 and points
                // its download back at this same host.
                if (req.path == "/tevra/dl/updater.json") {
                    ++feed_requests;
                    res.set_content(json{{"version", "99.0.0"},
                                         {"notes", "- Faster"},
                                         {"url", community.url() + "/dl/setup"},
                                         {"signature", signature}}
                                        .dump(),
                                    "application/json");
                } else if (req.path == "/dl/setup") {
                    // The first half, then the rest once the page has seen a progress event, so
                    // that the event reaches the page well before the program ends.
                    res.set_content_provider(
                        installer.size(), "application/octet-stream",
                        [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                            // The first call (offset 0) sends the first half. The next call blocks
                            // until the event stream has recorded a launcher_progress event, or 60
                            // s pass, then sends the rest. For a 10-byte installer the page thus
                            // sees done 5 of 10 before the file is complete.
                            const std::size_t half = installer.size() / 2;
                            if (offset == 0) return sink.write(installer.data(), half);
                            std::unique_lock lock(events_mutex);
                            events_changed.wait_for(lock, std::chrono::seconds(60), [this] {
                                return events.find("event: launcher_progress") != std::string::npos;
                            });
                            return sink.write(installer.data() + offset, installer.size() - offset);
                        });
                } else {
                    // Any other path answers 404.
                    res.status = 404;
                }
            });
        community.start();

        // The mirrors and the one updater endpoint get a port from closed_loopback_port, so the
        // only server set up to answer is the community host in api_hosts.
        const std::string closed =
            "http://127.0.0.1:" + std::to_string(test::closed_loopback_port());
        test::write_file(dir / "endpoints.json",
                         json{{"mirrors", {closed + "/"}},
                              {"api_hosts", {community.url()}},
                              {"updater_endpoints", {closed + "/updater.json"}},
                              {"updater_public_key", keys.public_key_text},
                              {"lan_port", 0},
                              {"time_scale", 0.01}}
                             .dump());
    }

    // Waits (bounded) until the event stream holds `text`.
    bool wait_for_event_text(const std::string& text) {
        // False when 60 s pass without the text; the predicate is checked again on each notify
        // from the stream thread.
        std::unique_lock lock(events_mutex);
        return events_changed.wait_for(lock, std::chrono::seconds(60),
                                       [&] { return events.find(text) != std::string::npos; });
    }

    test::TempDir dir;
    test::MinisignToolKeys keys;
    std::string installer;
    // Atomic because the server's handler thread increments it while the test thread reads it.
    std::atomic<int> feed_requests{0};
    // What the page's event stream delivered.
    std::mutex events_mutex;
    std::condition_variable events_changed;
    // Appended by the stream thread, read by the download handler and wait_for_event_text, always
    // under events_mutex.
    std::string events;
    test::LoopbackHttp community;
    const std::filesystem::path built =
        std::filesystem::path(TEVRA_BINARY_DIR) / "shell" / "tevra-headless";
};

// The program started from where it was built answers check with null and install with an error,
// and never requests the feed.
TEST_F(SelfUpdateHeadlessTest, PortableCopyAnswersNullWithoutAskingTheFeed) {
    Headless program(built, dir / "endpoints.json", dir / "home");
    ASSERT_TRUE(program.started());
    EXPECT_EQ(program.invoke("launcher_check"), (json{{"ok", true}, {"value", nullptr}}));
    EXPECT_EQ(program.invoke("launcher_install"),
              (json{{"ok", false}, {"error", "no launcher update found"}}));
    EXPECT_EQ(feed_requests.load(), 0);
    program.quit();
    EXPECT_EQ(program.wait_exit(), 0);
}

// The program copied beside an `uninstall` file counts as installed.
TEST_F(SelfUpdateHeadlessTest, InstalledCopyInstallsAndEndsWithZero) {
    const auto copy = dir / "program" / "tevra-headless";
    std::filesystem::copy_file(built, copy);
    test::write_file(dir / "program" / "uninstall", "#!/bin/sh\n");
    Headless program(copy, dir / "endpoints.json", dir / "home");
    ASSERT_TRUE(program.started());

    // The page's event stream, read until the program ends.
    std::thread stream([&] {
        // The stream is read on its own thread: each piece is appended under the lock and every
        // waiter woken; returning true keeps reading until the program ends and the connection
        // closes.
        httplib::Client client("127.0.0.1", program.port());
        client.set_read_timeout(120, 0);
        client.Get("/bridge/events", {{"X-Bridge-Token", program.token()}},
                   [&](const char* data, std::size_t size) {
                       std::lock_guard lock(events_mutex);
                       events.append(data, size);
                       events_changed.notify_all();
                       return true;
                   });
    });
    // ": connected" is a server-sent-events comment line; waiting for it makes sure the stream is
    // subscribed before the check and install can send events.
    ASSERT_TRUE(wait_for_event_text(": connected")) << "the event stream did not open";

    EXPECT_EQ(program.invoke("launcher_check"),
              (json{{"ok", true}, {"value", {{"version", "99.0.0"}, {"notes", "- Faster"}}}}));
    // The check asked the feed exactly once.
    EXPECT_EQ(feed_requests.load(), 1);

    // The answer may or may not arrive before the process ends.
    const json answer = program.invoke("launcher_install");
    // If the program exits before answering, invoke returns null and only the exit code below is
    // checked.
    if (!answer.is_null()) {
        EXPECT_EQ(answer, (json{{"ok", true}, {"value", nullptr}}));
    }
    EXPECT_EQ(program.wait_exit(), 0);
    // The stream thread returns only once its connection closes, so it is joined after the program
    // has ended.
    stream.join();

    // The installer runs only after the program has ended, so its `ran` file is polled for up to
    // 60 s; "ran 0" means it started with no arguments.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(dir / "ran") && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(test::read_text(dir / "ran"), "ran 0\n");
    std::lock_guard lock(events_mutex);
    // The first progress event holds the half the download handler sent before waiting, e.g.
    // {"done":5,"total":10} for a 10-byte installer.
    const json half{{"done", installer.size() / 2}, {"total", installer.size()}};
    const std::string first = "event: launcher_progress\ndata: " + half.dump();
    EXPECT_NE(events.find(first), std::string::npos) << events;
}

}  // namespace
}  // namespace tevra::app
