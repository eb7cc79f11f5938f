// The self-update against loopback feeds and download servers: what `launcher_check` asks and
// answers, and what `launcher_install` downloads, refuses and starts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "app/runtime/version.h"
#include "app/servers/reach.h"
#include "app/update/self_update.h"
#include "app/update/self_update_commands.h"
#include "tests/support/app_harness.h"
#include "tests/support/loopback_http.h"
#include "tests/support/minisign_keys.h"
#include "tests/support/temp_dir.h"

namespace tevra::app {
namespace {

using nlohmann::json;

// The path each api host is asked for the feed; kCodeHostingPath is the second updater endpoint,
// on the code-hosting server.
constexpr const char* kFeedPath = "/tevra/dl/updater.json";
constexpr const char* kCodeHostingPath = "/qorvel/brenn/releases/latest/download/updater.json";

// Every request any fake server saw, in order, as "name path".
class RequestLog {
public:
    // The fake servers' handler threads add entries while the test thread reads them, so both go
    // through the mutex; entries() returns a copy taken under the lock.
    void add(const std::string& entry) {
        std::lock_guard lock(mutex_);
        entries_.push_back(entry);
    }
    std::vector<std::string> entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }

private:
    // Mutable so that the const entries() can lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> entries_;
};

// Three feed servers (host_a, host_b, code_hosting) answering from `feeds`, one download server
// with /setup, /huge and /missing, and an App whose endpoints point at them.
class SelfUpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir / "keys");
        std::filesystem::create_directories(dir / "tmp");
        std::filesystem::create_directories(dir / "program");
        // The `uninstall` file makes `program` count as an installed copy when it is passed to
        // launcher_check.
        test::write_file(dir / "program" / "uninstall", "#!/bin/sh\n");
        keys = test::make_minisign_tool_keys(dir / "keys");

        // The installer records that it ran, with its arguments.
        installer = "#!/bin/sh\necho \"ran $#\" > '" + (dir / "ran.tmp").string() + "'\nmv '" +
                    (dir / "ran.tmp").string() + "' '" + (dir / "ran").string() + "'\n";
        test::write_file(dir / "installer", installer);
        // Signed with the fixture's key and the trusted comment "TevraLauncher 99.0.0", then
        // base64-encoded as a feed carries it.
        signature = test::base64_encode(
            test::minisign_tool_sign(keys, dir / "installer", false, "TevraLauncher 99.0.0"));

        // Each feed server logs "name path" and answers from `feeds[name]`; a server with no entry
        // answers 500, which the check counts as no answer.
        for (auto* server : {&host_a, &host_b, &code_hosting}) {
            const std::string name = server == &host_a ? "a" : server == &host_b ? "b" : "code";
            server->server().Get(".*",
                                 [this, name](const httplib::Request& req, httplib::Response& res) {
                                     log.add(name + " " + req.path);
                                     std::lock_guard lock(feed_mutex);
                                     auto it = feeds.find(name);
                                     if (it == feeds.end()) {
                                         res.status = 500;
                                         return;
                                     }
                                     res.status = it->second.first;
                                     res.set_content(it->second.second, "application/json");
                                 });
            server->start();
        }
        // Serves `installer` unless a test set `download_body`; with `chunked` set, the body goes
        // out in chunks without a Content-Length.
        downloads.server().Get("/setup", [this](const httplib::Request&, httplib::Response& res) {
            log.add("download /setup");
            const std::string body = download_body.empty() ? installer : download_body;
            if (!chunked) {
                res.set_content(body, "application/octet-stream");
                return;
            }
            // No Content-Length: the body comes in chunks of 7 bytes.
            res.set_chunked_content_provider(
                "application/octet-stream", [body](std::size_t offset, httplib::DataSink& sink) {
                    // For a 60-byte body, the calls at offsets 0, 7, …, 56 write 7, 7, …, 4 bytes,
                    // and the call at offset 60 ends the stream.
                    if (offset >= body.size()) {
                        sink.done();
                        return true;
                    }
                    const std::size_t n = std::min<std::size_t>(7, body.size() - offset);
                    return sink.write(body.data() + offset, n);
                });
        });
        // The announced length is one byte over kMaxInstallerBytes; each call writes at most 64
        // KiB of 'x'.
        downloads.server().Get("/huge", [](const httplib::Request&, httplib::Response& res) {
            // Announces more than an installer may be; sends filler for as long as it is read.
            res.set_content_provider(kMaxInstallerBytes + 1, "application/octet-stream",
                                     [](std::size_t, std::size_t length, httplib::DataSink& sink) {
                                         const std::string filler(
                                             std::min<std::size_t>(length, 65536), 'x');
                                         return sink.write(filler.data(), filler.size());
                                     });
        });
        downloads.server().Get(
            "/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
        downloads.start();

        // The built-in endpoints with the api hosts replaced by the two feed servers; the updater
        // endpoints are a feed on a port from closed_loopback_port, then the code-hosting feed.
        Endpoints e = Endpoints::built_in();
        e.api_hosts = {host_a.url(), host_b.url()};
        e.updater_endpoints = {
            "http://127.0.0.1:" + std::to_string(test::closed_loopback_port()) + kFeedPath,
            code_hosting.url() + kCodeHostingPath};
        e.updater_public_key = keys.public_key_text;
        // The App is rebuilt here, after the `tmpdir` member has set TMPDIR, with the test's key
        // and Timings{0.01}.
        harness.restart(e, Timings{0.01});
        // Taken after restart so that `app` is the App the harness now holds.
        app = &harness.app();
    }
    // The App goes before the servers it may still be talking to.
    ~SelfUpdateTest() override { harness.end(); }

    // A null body is stored as an empty string, e.g. serve_feed("a", 204, nullptr) answers 204
    // with no body.
    void serve_feed(const std::string& server, int status, const json& body) {
        std::lock_guard lock(feed_mutex);
        feeds[server] = {status, body.is_null() ? std::string() : body.dump()};
    }

    json feed(const std::string& version, const std::string& path = "/setup") const {
        return {{"version", version},
                {"notes", "- Fixed things"},
                {"url", downloads.url() + path},
                {"signature", signature}};
    }

    // The PendingUpdate that launcher_check keeps for feed("99.0.0") with the same path, for
    // comparing with pending_update or setting it directly.
    PendingUpdate pending(const std::string& path = "/setup") const {
        return {"99.0.0", "- Fixed things", downloads.url() + path, signature};
    }

    // Only the launcher_progress payloads the FakeShell recorded, in their order.
    std::vector<json> progress_events() const {
        std::vector<json> out;
        for (const auto& [name, payload] : shell.record().events) {
            if (name == "launcher_progress") out.push_back(payload);
        }
        return out;
    }

    // What lies in the user's private temp folder (where installers are written).
    std::vector<std::string> temp_files() const {
        // The error_code form makes a missing tmp folder give an empty list instead of throwing;
        // only regular files count, not the folders holding them.
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir / "tmp", ec)) {
            if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
        }
        return names;
    }

    // Made before TMPDIR changes: the user's temp folder holds only what the update writes.
    test::AppHarness harness;
    // Bound during member initialization, so `harness` must stay declared above it.
    test::FakeShell& shell = harness.shell();
    App* app = nullptr;
    test::TempDir dir;
    // Sets TMPDIR for the test's whole life; it uses `dir`, so it must stay declared after it.
    test::ScopedEnv tmpdir{"TMPDIR", (dir / "tmp").string()};
    test::MinisignToolKeys keys;
    std::string installer;
    std::string signature;
    RequestLog log;
    std::mutex feed_mutex;
    // Server name to (HTTP status, body) for that server's feed answers.
    std::map<std::string, std::pair<int, std::string>> feeds;
    std::string download_body;
    bool chunked = false;
    // Declared last, so these are destroyed first among the members; the destructor's body ends
    // the App before that happens.
    test::LoopbackHttp host_a, host_b, code_hosting, downloads;
};

TEST_F(SelfUpdateTest, CheckOffersOnlyANewerVersionAndKeepsIt) {
    serve_feed("a", 200, feed("99.0.0"));
    EXPECT_EQ(launcher_check(*app, dir / "program"),
              (json{{"version", "99.0.0"}, {"notes", "- Fixed things"}}));
    EXPECT_EQ(app->pending_update.copy(), pending());
    // Only host a was asked: the first feed that answers decides, so host b and the code-hosting
    // feed were not reached.
    EXPECT_EQ(log.entries(), (std::vector<std::string>{std::string("a ") + kFeedPath}));

    // The same version as the running one, an older one, or "nothing new": null, and the
    // update found before stays pending.
    for (const json& answer : {feed(launcher_version()), feed("0.0.1")}) {
        serve_feed("a", 200, answer);
        // feed(launcher_version()) offers the running version itself, which counts as nothing new.
        EXPECT_EQ(launcher_check(*app, dir / "program"), json(nullptr)) << answer;
    }
    serve_feed("a", 204, nullptr);
    EXPECT_EQ(launcher_check(*app, dir / "program"), json(nullptr));
    EXPECT_EQ(app->pending_update.copy(), pending());

    // Notes left out answer null.
    json no_notes = feed("99.1.0");
    no_notes.erase("notes");
    serve_feed("a", 200, no_notes);
    EXPECT_EQ(launcher_check(*app, dir / "program"),
              (json{{"version", "99.1.0"}, {"notes", nullptr}}));
}

TEST_F(SelfUpdateTest, PortableCopyAnswersNullWithoutAnyRequest) {
    serve_feed("a", 200, feed("99.0.0"));
    std::filesystem::remove(dir / "program" / "uninstall");
    EXPECT_EQ(launcher_check(*app, dir / "program"), json(nullptr));

    // Through the dispatcher the program's own folder counts: the test program has no
    // "uninstall" beside it.
    Answer answer = harness.call("launcher_check");
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    EXPECT_EQ(*answer, json(nullptr));

    // Neither check sent a request to any fake server.
    EXPECT_TRUE(log.entries().empty());
    EXPECT_FALSE(app->pending_update.copy().has_value());
}

TEST_F(SelfUpdateTest, EndpointsAreTheCommunityHostsInReachOrderThenTheCodeHostingFeed) {
    // Host b answered faster than host a.
    app->reach().install_saved_probes(ReachService::Api,
                                      {Probe{host_b.url(), 5, ""}, Probe{host_a.url(), 40, ""}});
    // With no feed served, every server answers 500, so all are asked: b first because its saved
    // probe ranks before a's, then a, then code hosting; the feed on the closed port leaves no log
    // entry.
    EXPECT_EQ(launcher_check(*app, dir / "program"), json(nullptr));
    EXPECT_EQ(log.entries(), (std::vector<std::string>{std::string("b ") + kFeedPath,
                                                       std::string("a ") + kFeedPath,
                                                       std::string("code ") + kCodeHostingPath}));

    // The first feed that answers decides; a broken feed counts as no answer.
    serve_feed("b", 200, json{{"version", "99.0.0"}});
    serve_feed("code", 200, feed("99.2.0"));
    // Feed b lacks url and signature and a still answers 500, so code hosting's 99.2.0 is the one
    // offered.
    EXPECT_EQ(launcher_check(*app, dir / "program")["version"], "99.2.0");
}

TEST_F(SelfUpdateTest, CheckWithAKeyThatIsNoMinisignKeyOffersNothing) {
    Endpoints e = app->endpoints();
    e.updater_public_key = "";
    // A separate App, not the harness's, so the harness's App keeps the good key.
    App unkeyed(e, Timings{0.01});
    serve_feed("a", 200, feed("99.0.0"));
    EXPECT_EQ(launcher_check(unkeyed, dir / "program"), json(nullptr));
    EXPECT_FALSE(unkeyed.pending_update.copy().has_value());
}

TEST_F(SelfUpdateTest, InstallRefusals) {
    // With nothing pending, install is refused before anything else is checked.
    Answer before = launcher_install(*app);
    ASSERT_FALSE(before.ok());
    EXPECT_EQ(before.error().message, "no launcher update found");

    app->pending_update.set(pending());
    app->game_running_state = true;
    Answer running = launcher_install(*app);
    ASSERT_FALSE(running.ok());
    EXPECT_EQ(running.error().message, "the game is running: close it to change add-ons or update");
    app->game_running_state = false;

    app->pending_update.set(pending("/missing"));
    Answer missing = launcher_install(*app);
    ASSERT_FALSE(missing.ok());
    // The download's HTTP status appears in the error text.
    EXPECT_EQ(missing.error().message, "Network: the launcher update's download answered HTTP 404");

    // None of the refusals wrote to the temp folder or asked the process to end.
    EXPECT_TRUE(temp_files().empty());
    EXPECT_TRUE(shell.record().exits.empty());
}

TEST_F(SelfUpdateTest, TamperedDownloadWithoutLengthIsRefusedAndNothingStarts) {
    // Same length, last byte changed, sent in 7-byte chunks without a Content-Length.
    chunked = true;
    download_body = installer;
    download_body.back() = ' ';
    app->pending_update.set(pending());
    Answer answer = launcher_install(*app);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().message, "the update's signature does not match the downloaded file");

    // One event per received piece, each without a total.
    const auto events = progress_events();
    // The installer is longer than 7 bytes, so at least two pieces arrive; `done` must rise with
    // each and end at the full size.
    ASSERT_GE(events.size(), 2u);
    std::uint64_t last = 0;
    for (const json& e : events) {
        EXPECT_TRUE(e.at("total").is_null()) << e;
        EXPECT_GT(e.at("done").get<std::uint64_t>(), last);
        last = e.at("done").get<std::uint64_t>();
    }
    EXPECT_EQ(last, installer.size());

    EXPECT_TRUE(temp_files().empty());
    EXPECT_TRUE(shell.record().exits.empty());
}

TEST_F(SelfUpdateTest, SignatureByAnotherKeyIsRefused) {
    // A key other than the fixture's, whose signature has a valid form but must not verify.
    test::OpensslMinisignKey other;
    PendingUpdate update = pending();
    update.signature = test::base64_encode(other.sign_file(installer, true));
    app->pending_update.set(update);
    Answer answer = launcher_install(*app);
    ASSERT_FALSE(answer.ok());
    EXPECT_NE(answer.error().message.find("the update is signed with another key"),
              std::string::npos)
        << answer.error().message;

    // A text that cannot be decoded as base64 is refused as not being a minisign signature.
    update.signature = "not base64!";
    app->pending_update.set(update);
    answer = launcher_install(*app);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().message, "the update's signature is not a minisign signature");
    EXPECT_TRUE(temp_files().empty());
}

TEST_F(SelfUpdateTest, DownloadReportsTheAnnouncedLength) {
    std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> seen;
    auto bytes = download_launcher_update(
        pending(), "test", [&seen](std::uint64_t done, std::optional<std::uint64_t> total) {
            seen.emplace_back(done, total);
        });
    ASSERT_TRUE(bytes.ok()) << bytes.error().message;
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), installer);
    ASSERT_FALSE(seen.empty());
    // With a Content-Length, every callback carries the full size as its total.
    for (const auto& [done, total] : seen) EXPECT_EQ(total, installer.size());
    EXPECT_EQ(seen.back().first, installer.size());
    // The fixture's key verifies the exact bytes downloaded.
    EXPECT_TRUE(verify_launcher_update(keys.public_key_text, pending(), *bytes).ok());
}

TEST_F(SelfUpdateTest, DownloadRefusesAnInstallerOverTheCap) {
    // No progress callback is given.
    auto bytes = download_launcher_update(pending("/huge"), "test", {});
    ASSERT_FALSE(bytes.ok());
    EXPECT_EQ(bytes.error().message, "Network: the launcher update is larger than 512 MiB");
}

TEST_F(SelfUpdateTest, DownloadRefusesOtherProtocols) {
    PendingUpdate update = pending();
    update.url = "file://" + (dir / "installer").string();
    auto bytes = download_launcher_update(update, "test", {});
    ASSERT_FALSE(bytes.ok());
    EXPECT_NE(bytes.error().message.find("the launcher update's download failed"),
              std::string::npos);
}

// The whole install in a child process standing in for the launcher: the installer may only run
// once that process has ended, and the process asks to end with 0.
TEST_F(SelfUpdateTest, GoodUpdateIsWrittenStartedAndTheProcessEnds) {
    serve_feed("a", 200, feed("99.0.0"));
    ASSERT_EQ(launcher_check(*app, dir / "program")["version"], "99.0.0");

    // The child runs the install. It passes only when install answered null, the shell recorded
    // exactly one exit request with code 0, and `ran` does not exist yet. _exit leaves the child
    // without running gtest's exit handling.
    const pid_t launcher = ::fork();
    ASSERT_GE(launcher, 0);
    if (launcher == 0) {
        Answer answer = launcher_install(*app);
        const auto exits = shell.record().exits;
        const bool ok = answer.ok() && answer->is_null() && exits == std::vector<int>{0} &&
                        !std::filesystem::exists(dir / "ran");
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(launcher, &status, 0), launcher);
    ASSERT_TRUE(WIFEXITED(status));
    // The child's exit code carries the result of all its checks.
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // The installer is started only after the child ended, so `ran` is polled for up to 60 s.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(dir / "ran") && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(test::read_text(dir / "ran"), "ran 0\n");

    // The installer lands in TMPDIR/tevra-UID/TevraLauncher-VERSION-setup, e.g.
    // tevra-1000/TevraLauncher-99.0.0-setup for uid 1000.
    const auto written =
        dir / "tmp" / ("tevra-" + std::to_string(::getuid())) / "TevraLauncher-99.0.0-setup";
    EXPECT_EQ(test::read_text(written), installer);
    struct stat st {};
    ASSERT_EQ(::stat(written.c_str(), &st), 0);
    // Both the file and its folder must be 0700, open to the owner only.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(written.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace tevra::app
