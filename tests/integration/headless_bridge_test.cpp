// The headless bridge as outside tests use it: the real tevra-headless process, its first line,
// the token rules, a command, the event stream, the folder-dialog answer, the opened list, quit.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <fstream>
#include <regex>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/community/feedback.h"
#include "tests/support/child_process.h"
#include "tests/support/resident_memory.h"
#include "tests/support/temp_dir.h"

namespace tevra {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

struct Headless {
    test::TempDir home;
    std::unique_ptr<test::ChildProcess> child;
    std::string host;
    int port = 0;
    std::string token;

    Headless() {
        std::filesystem::create_directories(home / "run");
        std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
        // Every outside address points at a closed loopback port.
        test::write_file(
            home / "endpoints.json",
            R"({"mirrors": ["http://127.0.0.1:9/m/"], "api_hosts": ["http://127.0.0.1:9"],
                             "updater_endpoints": ["http://127.0.0.1:9/u.json"], "lan_port": 0,
                             "time_scale": 0.01})");
        child = std::make_unique<test::ChildProcess>(
            std::vector<std::string>{TEVRA_BINARY_DIR "/shell/tevra-headless", "--endpoints",
                                     (home / "endpoints.json").string(), "--listen", "127.0.0.1:0"},
            std::vector<std::pair<std::string, std::string>>{
                {"HOME", home.path().string()},
                {"XDG_DATA_HOME", (home / "data").string()},
                {"XDG_CONFIG_HOME", (home / "config").string()},
                {"XDG_RUNTIME_DIR", (home / "run").string()}},
            (home / "stderr.txt").string());
    }

    httplib::Client client() {
        httplib::Client c(host, port);
        c.set_read_timeout(30, 0);
        return c;
    }

    json invoke(const std::string& cmd, const json& args = json::object()) {
        auto c = client();
        auto r = c.Post("/bridge/invoke", {{"X-Bridge-Token", token}},
                        json{{"cmd", cmd}, {"args", args}}.dump(), "application/json");
        if (!r || r->status != 200) return json{{"http", r ? r->status : -1}};
        return json::parse(r->body);
    }

    // Waits for the first line and takes the address and the token from it.
    bool wait_listening() {
        auto line = child->read_line(30s);
        std::smatch m;
        if (!line ||
            !std::regex_match(
                *line, m, std::regex(R"(listening http://127\.0\.0\.1:(\d+)/ ([0-9a-f]{64}))"))) {
            return false;
        }
        host = "127.0.0.1";
        port = std::stoi(m[1]);
        token = m[2];
        return true;
    }
};

TEST(HeadlessBridge, FirstLineTokenCommandsEventsAndQuit) {
    Headless h;
    auto line = h.child->read_line(30s);
    ASSERT_TRUE(line.has_value()) << test::read_text(h.home / "stderr.txt");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(
        *line, m, std::regex(R"(listening http://127\.0\.0\.1:(\d+)/ ([0-9a-f]{64}))")))
        << *line;
    h.host = "127.0.0.1";
    h.port = std::stoi(m[1]);
    h.token = m[2];

    // The token: header, query (which sets the cookie), cookie; anything else is refused.
    {
        auto c = h.client();
        EXPECT_EQ(c.Get("/index.html")->status, 403);
        EXPECT_EQ(c.Get("/index.html", {{"X-Bridge-Token", std::string(64, '0')}})->status, 403);
        EXPECT_EQ(c.Post("/bridge/invoke", {{"X-Bridge-Token", "x"}}, R"({"cmd":"get_status"})",
                         "application/json")
                      ->status,
                  403);
        EXPECT_EQ(c.Get("/?token=wrong")->status, 403);
        auto page = c.Get(("/?token=" + h.token).c_str());
        ASSERT_EQ(page->status, 200);
        std::string cookie = page->get_header_value("Set-Cookie");
        EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
        EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);
        auto with_cookie =
            c.Get("/app.js", {{"Cookie", "other=1; " + cookie.substr(0, cookie.find(';'))}});
        ASSERT_EQ(with_cookie->status, 200);
        EXPECT_EQ(with_cookie->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
        EXPECT_FALSE(with_cookie->has_header("Content-Security-Policy"));
        EXPECT_NE(
            page->get_header_value("Content-Security-Policy").find("script-src 'self' 'sha256-"),
            std::string::npos);
    }

    // Commands: an answer, an unknown name, an argument error.
    json status = h.invoke("get_status");
    ASSERT_EQ(status["ok"], true) << status.dump();
    EXPECT_TRUE(status["value"].is_object());
    EXPECT_EQ(h.invoke("get_Status"),
              (json{{"ok", false}, {"error", "Command get_Status not found"}}));
    EXPECT_EQ(h.invoke("set_tray_labels", {{"open", "a"}})["error"],
              "invalid args `quit` for command `set_tray_labels`: command set_tray_labels missing "
              "required key quit");

    // A call nested 100,000 deep is refused before it is parsed, and the bridge goes on.
    {
        auto c = h.client();
        std::string bomb = R"({"cmd":"get_status","args":)" + std::string(100000, '[') +
                           std::string(100000, ']') + "}";
        auto r = c.Post("/bridge/invoke", {{"X-Bridge-Token", h.token}}, bomb, "application/json");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 400);
        EXPECT_EQ(json::parse(r->body)["error"], "the call is nested deeper than 64 levels");
        EXPECT_EQ(h.invoke("get_status")["ok"], true);
    }

    // The event stream: a refresh against the closed mirror reports its tries as `net` events.
    std::atomic<bool> open{false};
    std::string received;
    std::thread reader([&] {
        auto c = h.client();
        c.Get("/bridge/events", {{"X-Bridge-Token", h.token}}, [&](const char* data, size_t n) {
            received.append(data, n);
            open = true;
            auto at = received.find("event: net\ndata: ");
            return at == std::string::npos || received.find("\n\n", at) == std::string::npos;
        });
    });
    for (int i = 0; i < 500 && !open; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(open);
    json refreshed = h.invoke("refresh");
    EXPECT_TRUE(refreshed.contains("ok")) << refreshed.dump();
    reader.join();
    auto at = received.find("event: net\ndata: ");
    ASSERT_NE(at, std::string::npos) << received;
    auto data_end = received.find('\n', at + 17);
    EXPECT_FALSE(
        json::parse(received.substr(at + 17, data_end - at - 17), nullptr, false).is_discarded())
        << received;

    // The next folder dialog's answer, and what the program asked the system to open.
    {
        auto c = h.client();
        httplib::Headers auth{{"X-Bridge-Token", h.token}};
        EXPECT_EQ(
            c.Post("/bridge/dialog", auth, R"({"folder": "/tmp/x"})", "application/json")->status,
            200);
        EXPECT_EQ(c.Post("/bridge/dialog", auth, R"({"path": 1})", "application/json")->status,
                  400);
        auto opened = c.Get("/bridge/opened", auth);
        ASSERT_EQ(opened->status, 200);
        EXPECT_EQ(json::parse(opened->body), json::array());
        auto quit = c.Post("/bridge/quit", auth, "{}", "application/json");
        ASSERT_TRUE(quit);
        EXPECT_EQ(quit->status, 200);
    }
    EXPECT_EQ(h.child->wait_exit(20s), std::optional<int>(0));
}

// A raw loopback connection that sends what it is given and reads only when asked.
class RawConnection {
public:
    explicit RawConnection(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    }
    ~RawConnection() { ::close(fd_); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;
    bool connected() const { return connected_; }
    int fd() const { return fd_; }
    void send_text(const std::string& text) {
        (void)::send(fd_, text.data(), text.size(), MSG_NOSIGNAL);
    }
    // What the server sent until it closed, or none when it did not close within `limit`.
    std::optional<std::string> read_until_closed(std::chrono::milliseconds limit) {
        std::string got;
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return std::nullopt;
            char buffer[4096];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) return got;
            got.append(buffer, static_cast<std::size_t>(n));
        }
    }

private:
    int fd_;
    bool connected_ = false;
};

TEST(HeadlessBridge, SlowClientsAndOpenEventStreamsLeaveInvokesAnswered) {
    Headless h;
    auto line = h.child->read_line(30s);
    ASSERT_TRUE(line.has_value()) << test::read_text(h.home / "stderr.txt");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(
        *line, m, std::regex(R"(listening http://127\.0\.0\.1:(\d+)/ ([0-9a-f]{64}))")));
    h.host = "127.0.0.1";
    h.port = std::stoi(m[1]);
    h.token = m[2];
    auto quick_invoke = [&] {
        httplib::Client c(h.host, h.port);
        c.set_read_timeout(5, 0);
        auto r = c.Post("/bridge/invoke", {{"X-Bridge-Token", h.token}}, R"({"cmd":"get_status"})",
                        "application/json");
        return r && r->status == 200;
    };

    // Event streams that are never read.
    std::vector<std::unique_ptr<RawConnection>> streams;
    for (int i = 0; i < 70; ++i) {
        streams.push_back(std::make_unique<RawConnection>(h.port));
        ASSERT_TRUE(streams.back()->connected());
        streams.back()->send_text(
            "GET /bridge/events HTTP/1.1\r\nHost: x\r\nX-Bridge-Token: " + h.token + "\r\n\r\n");
    }
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(quick_invoke());
    streams.clear();

    // Clients that send a header line now and then and never finish their request.
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < 150; ++i) {
        slow.push_back(std::make_unique<RawConnection>(h.port));
        ASSERT_TRUE(slow.back()->connected());
        slow.back()->send_text("POST /bridge/invoke HTTP/1.1\r\n");
    }
    std::atomic<bool> feeding{true};
    std::thread feeder([&] {
        for (int round = 0; round < 40 && feeding; ++round) {
            for (auto& c : slow) c->send_text("X-Slow: 1\r\n");
            std::this_thread::sleep_for(250ms);
        }
    });
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(quick_invoke());
    feeding = false;
    feeder.join();
}

TEST(HeadlessBridge, ConnectionsCutPastTheLimitAreToldWhy) {
    Headless h;
    ASSERT_TRUE(h.wait_listening()) << test::read_text(h.home / "stderr.txt");
    // Far more unfinished requests than the bridge keeps open, each kept alive by a header line
    // now and then: the ones it cuts past its limit get a 503 with a JSON error before the close;
    // the others are closed without an answer when their time to finish the request is up.
    // Connecting takes seconds (the listen queue is short), so lines go out from the first
    // connection on; the server's wait for each read is 5 s.
    constexpr int kConnections = 80;
    std::vector<std::unique_ptr<RawConnection>> idle(kConnections);
    std::atomic<int> opened{0};
    std::atomic<bool> feeding{true};
    std::thread feeder([&] {
        // Fewer lines than the server's header limit.
        for (int round = 0; round < 40 && feeding; ++round) {
            for (int i = 0; i < opened; ++i)
                idle[static_cast<std::size_t>(i)]->send_text("X-Slow: 1\r\n");
            for (int i = 0; i < 10 && feeding; ++i) std::this_thread::sleep_for(100ms);
        }
    });
    for (auto& c : idle) {
        c = std::make_unique<RawConnection>(h.port);
        EXPECT_TRUE(c->connected());
        c->send_text("POST /bridge/invoke HTTP/1.1\r\n");
        ++opened;
    }
    int told = 0;
    for (auto& c : idle) {
        auto got = c->read_until_closed(30s);
        EXPECT_TRUE(got.has_value()) << "an idle connection was never closed";
        if (!got || got->empty()) continue;
        ++told;
        const auto body_at = got->find("\r\n\r\n");
        EXPECT_EQ(got->rfind("HTTP/1.1 503 ", 0), 0u) << *got;
        if (body_at == std::string::npos) continue;
        EXPECT_EQ(
            json::parse(got->substr(body_at + 4), nullptr, false),
            (json{{"ok", false}, {"error", "the launcher has too many open connections; retry"}}))
            << *got;
    }
    feeding = false;
    feeder.join();
    EXPECT_GT(told, 0);
    idle.clear();
    EXPECT_EQ(h.invoke("get_status")["ok"], true);
}

// Sets the process's peak resident size back to what it holds now; answers that.
std::size_t reset_peak_memory(pid_t pid) {
    std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
    return test::status_bytes(pid, "VmRSS:");
}

// The call to send the developers a message with the most picture text it may carry: 6
// pictures of 8 MiB together.
std::string largest_feedback_call() {
    const std::size_t each = app::kFeedbackMaxPictureBytes / app::kFeedbackMaxPictures;
    const std::string prefix = "data:image/png;base64,";
    json images = json::array();
    for (std::size_t i = 0; i < app::kFeedbackMaxPictures; ++i)
        images.push_back(prefix + std::string(each - prefix.size(), 'A'));
    return json{{"cmd", "fb_send"},
                {"args", {{"text", "the map list is empty"}, {"images", images}}}}
        .dump();
}

TEST(HeadlessBridge, BadCallsEachGetAClearAnswerAndTheBridgeGoesOn) {
    // The client's library writes without MSG_NOSIGNAL: a bridge that ends a connection while a
    // body is still being sent must fail that row, not end the test program.
    std::signal(SIGPIPE, SIG_IGN);
    Headless h;
    ASSERT_TRUE(h.wait_listening()) << test::read_text(h.home / "stderr.txt");
    const std::string shape = "the body must be {\"cmd\": NAME, \"args\": {...}}";
    const std::string too_large = "the call is larger than 64 MiB";
    const std::string huge(32u << 20, 'x');
    // A call that is exactly as large as the bridge takes.
    std::string largest = R"({"cmd":"get_status","pad":""})";
    largest.insert(largest.size() - 2, (64u << 20) - largest.size(), 'x');
    constexpr std::size_t kMiB = 1u << 20;
    struct Case {
        const char* name;
        std::string token;  // "" sends none; "good" sends the right one
        std::string body;
        int status;
        std::string error;  // the answer's "error"; "" when the answer is not JSON or is ok
        // When not 0: the body is this many bytes sent from a provider instead of `body`.
        std::size_t generated = 0;
        bool chunked = false;  // sent in chunks without a declared length
        // When not 0: how much more memory the launcher may hold at its peak during the call.
        std::size_t most_growth = 0;
        std::string method = "POST";  // GET asks for /index.html
    };
    const std::vector<Case> cases = {
        {"no token", "", R"({"cmd":"get_status"})", 403, ""},
        {"a wrong token of the right length", std::string(64, 'a'), R"({"cmd":"get_status"})", 403,
         ""},
        {"a 100 MB body without the token", "", "", 403, "", 100'000'000, false, 16 * kMiB},
        {"a body in chunks without the token", "", "", 403, "", 32 * kMiB, true, 16 * kMiB},
        {"a 100 MB body", "good", "", 413, too_large, 100'000'000, false, 16 * kMiB},
        {"a body one byte over the cap", "good", "", 413, too_large, 64 * kMiB + 1},
        {"a 128 MiB body in chunks", "good", "", 413, too_large, 128 * kMiB, true, 192 * kMiB},
        {"a GET with a 60 MB body", "good", "", 200, "", 60'000'000, false, 16 * kMiB, "GET"},
        {"a call exactly as large as the cap", "good", largest, 200, ""},
        {"a message to the developers with the most pictures", "good", largest_feedback_call(), 200,
         "could not connect to the community service"},
        {"an empty body", "good", "", 400, shape},
        {"malformed JSON", "good", R"({"cmd":"get_status")", 400, shape},
        {"not an object", "good", "[1,2]", 400, shape},
        {"a command name that is not text", "good", R"({"cmd":5})", 400, shape},
        {"a command name that is not UTF-8", "good", "{\"cmd\":\"\xff\xfe\"}", 400, shape},
        {"a huge body that is not JSON", "good", huge, 400, shape},
        {"an unknown command", "good", R"({"cmd":"no_such_command"})", 200,
         "Command no_such_command not found"},
        {"arguments that are not a map", "good", R"({"cmd":"set_component","args":"on"})", 200,
         "invalid args `id` for command `set_component`: invalid type: string \"on\", expected a "
         "map"},
        {"an argument of the wrong type", "good",
         R"({"cmd":"set_component","args":{"id":"x","on":"yes"}})", 200,
         "invalid args `on` for command `set_component`: invalid type: string \"yes\", expected a "
         "boolean"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto client = h.client();
        httplib::Headers headers;
        if (!c.token.empty())
            headers.emplace("X-Bridge-Token", c.token == "good" ? h.token : c.token);
        // Pieces of one block, so the test never holds a generated body whole.
        static const std::string block(kMiB, 'x');
        const std::size_t size = c.generated;
        auto piece = [&](std::size_t offset, httplib::DataSink& sink) {
            return sink.write(block.data(), std::min(block.size(), size - offset));
        };
        const std::size_t before = reset_peak_memory(h.child->pid());
        httplib::Result r = [&] {
            if (c.method == "GET") {
                httplib::Request get;
                get.method = "GET";
                get.path = "/index.html";
                get.headers = headers;
                get.body = std::string(size, 'x');
                return client.send(get);
            }
            if (size == 0)
                return client.Post("/bridge/invoke", headers, c.body, "application/json");
            if (!c.chunked) {
                return client.Post(
                    "/bridge/invoke", headers, size,
                    [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                        return piece(offset, sink);
                    },
                    "application/json");
            }
            return client.Post(
                "/bridge/invoke", headers,
                [&](std::size_t offset, httplib::DataSink& sink) {
                    if (offset < size) return piece(offset, sink);
                    sink.done();
                    return true;
                },
                "application/json");
        }();
        EXPECT_TRUE(r) << httplib::to_string(r.error());
        if (r) {
            EXPECT_EQ(r->status, c.status);
            const json answer = json::parse(r->body, nullptr, false);
            if (!c.error.empty()) {
                EXPECT_EQ(answer, (json{{"ok", false}, {"error", c.error}}))
                    << r->body.substr(0, 300);
            } else if (c.status == 200 && c.method == "POST") {
                EXPECT_TRUE(answer.is_object() && answer.value("ok", false))
                    << r->body.substr(0, 300);
            }
        }
        if (const std::uint64_t growth = test::resident_bound(c.most_growth)) {
            const std::size_t peak = test::status_bytes(h.child->pid(), "VmHWM:");
            EXPECT_LT(peak, before + growth)
                << "peak " << (peak >> 20) << " MiB, " << (before >> 20) << " MiB before";
        }
        EXPECT_FALSE(h.child->wait_exit(0ms).has_value());
        EXPECT_EQ(h.invoke("get_status")["ok"], true);
    }
}

TEST(HeadlessBridge, HundredsOfConcurrentInvokesGetTheirOwnAnswersOrAreTurnedAway) {
    // A connection cut past the limit may be cut while its call is still being written, and the
    // client's library writes without MSG_NOSIGNAL: that is a failed write, not the test's end.
    std::signal(SIGPIPE, SIG_IGN);
    Headless h;
    ASSERT_TRUE(h.wait_listening()) << test::read_text(h.home / "stderr.txt");
    // Good calls, unknown ones and bad arguments at once. Past the bridge's connection limit the
    // connections still waiting are cut (a page holds only a few); every answer that comes is the
    // call's own or the bridge's "too many connections", nothing hangs, and the bridge goes on.
    const std::vector<std::pair<json, json>> calls = {
        {json{{"cmd", "get_status"}}, json(true)},
        {json{{"cmd", "no_such_command"}}, json("Command no_such_command not found")},
        {json{{"cmd", "set_component"}, {"args", {{"id", "x"}, {"on", 1}}}},
         json("invalid args `on` for command `set_component`: invalid type: integer `1`, expected "
              "a boolean")},
    };
    constexpr int kClients = 300;
    std::vector<std::string> wrong(kClients);
    std::atomic<int> answered{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back([&, i] {
            const auto& [call, want] = calls[static_cast<std::size_t>(i) % calls.size()];
            httplib::Client c(h.host, h.port);
            c.set_read_timeout(60, 0);
            auto r = c.Post("/bridge/invoke", {{"X-Bridge-Token", h.token}}, call.dump(),
                            "application/json");
            if (!r) {
                if (r.error() != httplib::Error::Read && r.error() != httplib::Error::Write &&
                    r.error() != httplib::Error::Connection) {
                    wrong[static_cast<std::size_t>(i)] = "failed: " + httplib::to_string(r.error());
                }
                return;
            }
            json answer = json::parse(r->body, nullptr, false);
            if (r->status == 503 &&
                answer.value("error", "") == "the launcher has too many open connections; retry")
                return;
            ++answered;
            json got = answer.value("ok", false) ? json(true) : answer.value("error", json());
            if (r->status != 200 || got != want) {
                wrong[static_cast<std::size_t>(i)] = std::to_string(r->status) + " " + r->body;
            }
        });
    }
    for (auto& t : clients) t.join();
    for (int i = 0; i < kClients; ++i)
        EXPECT_EQ(wrong[static_cast<std::size_t>(i)], "") << "call " << i;
    EXPECT_GT(answered.load(), 0);
    EXPECT_EQ(h.invoke("get_status")["ok"], true);
    EXPECT_EQ(h.invoke("no_such_command")["error"], "Command no_such_command not found");
}

TEST(HeadlessBridge, ABadEndpointsFileStopsItWithAClearError) {
    test::TempDir home;
    test::write_file(home / "endpoints.json", R"({"lan_port": "x"})");
    test::ChildProcess child(
        {TEVRA_BINARY_DIR "/shell/tevra-headless", "--endpoints",
         (home / "endpoints.json").string()},
        {{"HOME", home.path().string()}, {"XDG_DATA_HOME", (home / "data").string()}},
        (home / "stderr.txt").string());
    EXPECT_EQ(child.wait_exit(20s), std::optional<int>(2));
    EXPECT_NE(test::read_text(home / "stderr.txt").find("`lan_port`"), std::string::npos);
}

}  // namespace
}  // namespace tevra
