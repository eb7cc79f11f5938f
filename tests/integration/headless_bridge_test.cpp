// The headless bridge as outside tests use it: the real tevra-headless process, its first line,
// the token rules, a command, the event stream, the folder-dialog answer, the opened list, quit.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <regex>
#include <thread>

#include <nlohmann/json.hpp>

#include "tests/support/child_process.h"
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
        test::write_file(home / "endpoints.json",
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
        auto r = c.Post("/bridge/invoke", {{"X-Bridge-Token", token}}, json{{"cmd", cmd}, {"args", args}}.dump(),
                        "application/json");
        if (!r || r->status != 200) return json{{"http", r ? r->status : -1}};
        return json::parse(r->body);
    }
};

TEST(HeadlessBridge, FirstLineTokenCommandsEventsAndQuit) {
    Headless h;
    auto line = h.child->read_line(30s);
    ASSERT_TRUE(line.has_value()) << test::read_text(h.home / "stderr.txt");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(*line, m, std::regex(R"(listening http://127\.0\.0\.1:(\d+)/ ([0-9a-f]{64}))")))
        << *line;
    h.host = "127.0.0.1";
    h.port = std::stoi(m[1]);
    h.token = m[2];

    // The token: header, query (which sets the cookie), cookie; anything else is refused.
    {
        auto c = h.client();
        EXPECT_EQ(c.Get("/index.html")->status, 403);
        EXPECT_EQ(c.Get("/index.html", {{"X-Bridge-Token", std::string(64, '0')}})->status, 403);
        EXPECT_EQ(c.Post("/bridge/invoke", {{"X-Bridge-Token", "x"}}, R"({"cmd":"get_status"})", "application/json")->status, 403);
        EXPECT_EQ(c.Get("/?token=wrong")->status, 403);
        auto page = c.Get(("/?token=" + h.token).c_str());
        ASSERT_EQ(page->status, 200);
        std::string cookie = page->get_header_value("Set-Cookie");
        EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
        EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);
        auto with_cookie = c.Get("/app.js", {{"Cookie", "other=1; " + cookie.substr(0, cookie.find(';'))}});
        ASSERT_EQ(with_cookie->status, 200);
        EXPECT_EQ(with_cookie->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
        EXPECT_FALSE(with_cookie->has_header("Content-Security-Policy"));
        EXPECT_NE(page->get_header_value("Content-Security-Policy").find("script-src 'self' 'sha256-"), std::string::npos);
    }

    // Commands: an answer, an unknown name, an argument error.
    json status = h.invoke("get_status");
    ASSERT_EQ(status["ok"], true) << status.dump();
    EXPECT_TRUE(status["value"].is_object());
    EXPECT_EQ(h.invoke("get_Status"), (json{{"ok", false}, {"error", "Command get_Status not found"}}));
    EXPECT_EQ(h.invoke("set_tray_labels", {{"open", "a"}})["error"],
              "invalid args `quit` for command `set_tray_labels`: command set_tray_labels missing required key quit");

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
    EXPECT_FALSE(json::parse(received.substr(at + 17, data_end - at - 17), nullptr, false).is_discarded()) << received;

    // The next folder dialog's answer, and what the program asked the system to open.
    {
        auto c = h.client();
        httplib::Headers auth{{"X-Bridge-Token", h.token}};
        EXPECT_EQ(c.Post("/bridge/dialog", auth, R"({"folder": "/tmp/x"})", "application/json")->status, 200);
        EXPECT_EQ(c.Post("/bridge/dialog", auth, R"({"path": 1})", "application/json")->status, 400);
        auto opened = c.Get("/bridge/opened", auth);
        ASSERT_EQ(opened->status, 200);
        EXPECT_EQ(json::parse(opened->body), json::array());
        auto quit = c.Post("/bridge/quit", auth, "{}", "application/json");
        ASSERT_TRUE(quit);
        EXPECT_EQ(quit->status, 200);
    }
    EXPECT_EQ(h.child->wait_exit(20s), std::optional<int>(0));
}

// A raw loopback connection that sends what it is given and never reads.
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
    void send_text(const std::string& text) { (void)::send(fd_, text.data(), text.size(), MSG_NOSIGNAL); }

private:
    int fd_;
    bool connected_ = false;
};

TEST(HeadlessBridge, SlowClientsAndOpenEventStreamsLeaveInvokesAnswered) {
    Headless h;
    auto line = h.child->read_line(30s);
    ASSERT_TRUE(line.has_value()) << test::read_text(h.home / "stderr.txt");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(*line, m, std::regex(R"(listening http://127\.0\.0\.1:(\d+)/ ([0-9a-f]{64}))")));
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
        streams.back()->send_text("GET /bridge/events HTTP/1.1\r\nHost: x\r\nX-Bridge-Token: " + h.token +
                                  "\r\n\r\n");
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

TEST(HeadlessBridge, ABadEndpointsFileStopsItWithAClearError) {
    test::TempDir home;
    test::write_file(home / "endpoints.json", R"({"lan_port": "x"})");
    test::ChildProcess child({TEVRA_BINARY_DIR "/shell/tevra-headless", "--endpoints", (home / "endpoints.json").string()},
                                {{"HOME", home.path().string()}, {"XDG_DATA_HOME", (home / "data").string()}},
                                (home / "stderr.txt").string());
    EXPECT_EQ(child.wait_exit(20s), std::optional<int>(2));
    EXPECT_NE(test::read_text(home / "stderr.txt").find("`lan_port`"), std::string::npos);
}

}  // namespace
}  // namespace tevra
