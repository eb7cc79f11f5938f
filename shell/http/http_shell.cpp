#include "shell/http/http_shell.h"

#include <unistd.h>

#include <httplib.h>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <future>

#include "app/community/feedback.h"
#include "app/main/program.h"
#include "app/main/setup_hook.h"
#include "app/runtime/assets.h"
#include "app/runtime/data_folder.h"
#include "app/runtime/window.h"
#include "base/hex_text.h"
#include "core/background/thread.h"
#include "platform/files.h"
#include "platform/ipv4_socket.h"
#include "platform/random.h"
#include "platform/single_instance.h"
#include "shell/bridge_call.h"
#include "shell/http/page_bridge_script.h"

namespace tevra::shell {
namespace {

using nlohmann::json;

constexpr const char* kCookieName = "tevra_bridge";
// Events (and their bytes: a peer's event may be megabytes) a slow reader may fall behind by
// before its stream is closed.
constexpr std::size_t kMaxPendingEvents = 10000;
constexpr std::size_t kMaxPendingBytes = 64u << 20;
// Threads that answer requests; event streams may hold only a few of them, and the connection
// limit stays below their number, so an invoke always finds one.
constexpr std::size_t kServerThreads = 64;
constexpr std::size_t kMaxEventStreams = 8;
constexpr std::size_t kMaxConnections = 48;
// A connection must bring a whole request within this time of opening or of its last answer.
constexpr std::chrono::seconds kRequestDeadline{10};
// The largest call a page makes is a message to the developers with its pictures: their text at
// most `kFeedbackMaxPictureBytes`, the rest of the call (the message, the JSON around) far less
// than the margin. A body past this is refused, never read whole.
constexpr std::size_t kMaxCallBytes = app::kFeedbackMaxPictureBytes + (16u << 20);
// After answering a request whose body it leaves unread, the bridge reads and drops what the
// client still sends, as long as it would have waited for a whole request and until the client
// falls silent this long, so a client that sends the whole body before reading gets the answer;
// then the connection ends.
constexpr std::chrono::seconds kUnreadBodySilence{1};
// What a waiting connection cut past the limit is told, so its caller sees why and can try again
// (a server may answer before it has read the request).
constexpr std::string_view kTooManyConnectionsAnswer =
    "HTTP/1.1 503 Service Unavailable\r\n"
    "Content-Type: application/json\r\n"
    "Retry-After: 1\r\n"
    "Connection: close\r\n"
    "Content-Length: 72\r\n"
    "\r\n"
    R"({"ok":false,"error":"the launcher has too many open connections; retry"})";

bool same_secret(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

std::string cookie_value(const httplib::Request& req, std::string_view name) {
    for (std::size_t i = 0, n = req.get_header_value_count("Cookie"); i < n; ++i) {
        // Each header value is "a=b; c=d"; compare names exactly.
        std::string header = req.get_header_value("Cookie", i);
        std::size_t pos = 0;
        while (pos < header.size()) {
            std::size_t end = header.find(';', pos);
            if (end == std::string::npos) end = header.size();
            std::string part = header.substr(pos, end - pos);
            std::size_t start = part.find_first_not_of(' ');
            if (start != std::string::npos) part = part.substr(start);
            std::size_t eq = part.find('=');
            if (eq != std::string::npos && part.substr(0, eq) == name) return part.substr(eq + 1);
            pos = end + 1;
        }
    }
    return {};
}

std::string hex_token() { return base::lower_hex(platform::random_bytes(32)); }

// The threads that answer connections, made as connections need them, up to `limit`. The
// library's own pool makes all of them before the first connection is accepted: on a busy
// machine that held the page's first call back by hundreds of milliseconds. A thread, once
// made, stays for the next connections; queued work is done before shutdown ends. A connection
// whose work throws is written to `log` and its thread goes on to the next one, so the pool
// never shrinks.
class GrowingThreadPool final : public httplib::TaskQueue {
public:
    GrowingThreadPool(std::size_t limit, core::LogSink log) : limit_(limit), log_(std::move(log)) {}
    GrowingThreadPool(const GrowingThreadPool&) = delete;
    GrowingThreadPool& operator=(const GrowingThreadPool&) = delete;
    ~GrowingThreadPool() override { shutdown(); }

    void enqueue(std::function<void()> fn) override {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(fn));
        // Every queued job has an idle thread of its own to take it, or a new one.
        if (!stopping_ && jobs_.size() > idle_ && threads_.size() < limit_) {
            threads_.push_back(core::start_guarded_thread("a bridge connection thread", log_,
                                                          [this](std::stop_token) { work(); }));
        }
        wake_.notify_one();
    }

    void shutdown() override {
        std::vector<std::jthread> threads;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            threads.swap(threads_);
        }
        wake_.notify_all();
        for (auto& t : threads) t.join();
    }

private:
    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
            --idle_;
            if (jobs_.empty()) return;
            std::function<void()> fn = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            core::guard_thread_entry("a bridge connection", log_, fn);
            lock.lock();
        }
    }

    const std::size_t limit_;
    const core::LogSink log_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::jthread> threads_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

void send_json(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(bridge_text(body), "application/json");
}

Error call_too_large() {
    return Error::other("the call is larger than " + std::to_string(kMaxCallBytes >> 20) + " MiB");
}

// Whether the request has a body: one of a declared length other than 0, or one in chunks.
bool carries_body(const httplib::Request& req) {
    return req.has_header("Transfer-Encoding") ||
           (req.has_header("Content-Length") && req.get_header_value("Content-Length") != "0");
}

// The body length the request declares: 0 without one, none when it is not a number.
std::optional<std::uint64_t> declared_length(const httplib::Request& req) {
    if (!req.has_header("Content-Length")) return 0;
    const std::string text = req.get_header_value("Content-Length");
    std::uint64_t length = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return length;
}

bool is_loopback_host(const std::string& host) {
    return host == "127.0.0.1" || host == "::1" || host == "localhost";
}

}  // namespace

struct HttpShell::Subscriber {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::string> pending;
    std::size_t pending_bytes = 0;
    bool closed = false;
};

HttpShell::HttpShell(app::App& app, const app::CommandTable& commands, std::string token)
    : app_(app), commands_(commands), token_(std::move(token)),
      server_(std::make_unique<httplib::Server>()) {
    // Event streams and long asynchronous commands each hold a connection thread.
    server_->new_task_queue = [] {
        return new GrowingThreadPool(kServerThreads, app::activity_log());
    };
    // Called once each answer has been written, on the connection's own thread.
    server_->set_logger([this](const httplib::Request& req, const httplib::Response&) {
        set_busy(req.remote_port, false);
        end_if_body_unread(req.remote_port);
    });
    install_routes();
}

HttpShell::~HttpShell() {
    guard_ = {};
    close_subscribers();
    server_->stop();
    if (server_thread_.joinable()) server_thread_.join();
}

Result<int> HttpShell::bind(const std::string& host, int port) {
    if (!is_loopback_host(host))
        return Error::other("the bridge listens on a loopback address only");
    int bound = port == 0 ? server_->bind_to_any_port(host)
                          : (server_->bind_to_port(host, port) ? port : -1);
    if (bound < 0) return Error::other("cannot listen on " + host + ":" + std::to_string(port));
    std::string shown = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    origin_ = "http://" + shown + ":" + std::to_string(bound);
    port_ = static_cast<std::uint16_t>(bound);
    guard_ = core::start_guarded_thread("the bridge's connection guard", app::activity_log(),
                                        [this](std::stop_token stop) { guard_connections(stop); });
    return bound;
}

int HttpShell::run(const std::function<Status()>& setup) {
    // The setup hook runs first on the loop; calls that arrive meanwhile queue behind it.
    loop_.post([this, setup] {
        if (auto s = setup(); !s) {
            std::fprintf(stderr, "error while running Tevra Launcher: %s\n",
                         s.error().message.c_str());
            exit(1);
        }
    });
    server_thread_ =
        core::start_guarded_thread("the bridge's server", app::activity_log(),
                                   [this](std::stop_token) { server_->listen_after_bind(); });
    loop_.run();
    close_subscribers();
    server_->stop();
    if (server_thread_.joinable()) server_thread_.join();
    return exit_code_;
}

void HttpShell::install_routes() {
    httplib::Server& s = *server_;
    // Runs once the request's head is read, before any of its body.
    s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        return refuse_before_body(req, res) ? httplib::Server::HandlerResponse::Handled
                                            : httplib::Server::HandlerResponse::Unhandled;
    });
    // Every POST reads its body itself, within the cap.
    s.Post("/bridge/invoke", [this](const httplib::Request& req, httplib::Response& res,
                                    const httplib::ContentReader& content) {
        if (auto body = read_body(req, res, content)) answer_invoke(req, *body, res);
    });
    s.Get("/bridge/events", [this](const httplib::Request& req, httplib::Response& res) {
        open_event_stream(req, res);
    });
    s.Post("/bridge/dialog", [this](const httplib::Request& req, httplib::Response& res,
                                    const httplib::ContentReader& content) {
        if (auto body = read_body(req, res, content)) take_dialog_answer(*body, res);
    });
    s.Get("/bridge/opened",
          [this](const httplib::Request&, httplib::Response& res) { list_opened(res); });
    s.Post("/bridge/quit", [this](const httplib::Request& req, httplib::Response& res,
                                  const httplib::ContentReader& content) {
        if (read_body(req, res, content)) quit_on_request(res);
    });
    s.Post(".*", [this](const httplib::Request& req, httplib::Response& res,
                        const httplib::ContentReader& content) {
        if (read_body(req, res, content)) res.status = 404;
    });
    // The page's bridge over this interface, so a plain browser needs nothing else.
    s.Get("/bridge.js", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        res.set_content(kPageBridgeScript, "text/javascript; charset=utf-8");
    });
    s.Get(".*",
          [this](const httplib::Request& req, httplib::Response& res) { serve_page(req, res); });
}

bool HttpShell::refuse_before_body(const httplib::Request& req, httplib::Response& res) {
    const bool body = carries_body(req);
    if (refuse_without_token(req, res)) {
        if (body) end_after_answer(req, res);
        return true;
    }
    const auto length = declared_length(req);
    if (!length || *length > kMaxCallBytes) {
        send_json(res, length ? 413 : 400,
                  bridge_answer(length ? call_too_large()
                                       : Error::other("the request's length is not a number")));
        end_after_answer(req, res);
        return true;
    }
    // A POST's route reads its body within the cap. No other body is ever read: the library
    // would read that of a PUT, PATCH or DELETE whole, so the methods the bridge has no route for
    // are answered 404 here; a body on a GET, left on the connection, would be taken for the
    // next request, so the connection ends after the answer.
    if (req.method == "POST") return false;
    if (body) end_after_answer(req, res);
    if (req.method == "GET" || req.method == "HEAD") return false;
    res.status = 404;
    return true;
}

std::optional<std::string> HttpShell::read_body(const httplib::Request& req, httplib::Response& res,
                                                const httplib::ContentReader& content) {
    std::string body;
    bool too_large = false;
    const bool whole = content([&](const char* data, std::size_t size) {
        // A body in chunks, or of no declared length, is bounded as it comes.
        too_large = size > kMaxCallBytes - body.size();
        if (!too_large) body.append(data, size);
        return !too_large;
    });
    if (whole) return body;
    send_json(res, too_large ? 413 : 400,
              bridge_answer(too_large ? call_too_large()
                                      : Error::other("the request's body could not be read")));
    end_after_answer(req, res);
    return std::nullopt;
}

void HttpShell::end_after_answer(const httplib::Request& req, httplib::Response& res) {
    res.set_header("Connection", "close");
    std::lock_guard<std::mutex> g(mutex_);
    body_unread_.insert(req.remote_port);
}

void HttpShell::end_if_body_unread(int peer_port) {
    {
        std::lock_guard<std::mutex> g(mutex_);
        if (body_unread_.erase(peer_port) == 0) return;
    }
    for (const auto& c : platform::own_connections_on_port(port_)) {
        if (c.peer_port != peer_port) continue;
        platform::end_own_connection_after_answer(c, port_, kUnreadBodySilence, kRequestDeadline);
    }
}

bool HttpShell::refuse_without_token(const httplib::Request& req, httplib::Response& res) {
    if (same_secret(req.get_header_value("X-Bridge-Token"), token_)) return false;
    if (req.has_param("token") && same_secret(req.get_param_value("token"), token_)) {
        res.set_header("Set-Cookie", std::string(kCookieName) + "=" + token_ +
                                         "; Path=/; HttpOnly; SameSite=Strict");
        return false;
    }
    if (same_secret(cookie_value(req, kCookieName), token_)) return false;
    res.status = 403;
    res.set_content("forbidden", "text/plain");
    return true;
}

void HttpShell::answer_invoke(const httplib::Request& req, const std::string& body,
                              httplib::Response& res) {
    // The request is whole: the time its reading and its command take is the bridge's own, so the
    // connection guard leaves it alone (a large call takes a while to parse).
    set_busy(req.remote_port, true);
    auto call = read_bridge_call(body);
    if (!call) {
        send_json(res, 400, bridge_answer(call.error()));
        return;
    }
    std::string cmd = std::move(call->cmd);
    json args = std::move(call->args);
    auto promise = std::make_shared<std::promise<app::Answer>>();
    auto answer = promise->get_future();
    loop_.post([this, cmd, args, promise] {
        app::invoke_command(app_, commands_, cmd, args,
                            [promise](app::Answer a) { promise->set_value(std::move(a)); });
    });
    // A call that arrives while the program quits is never answered; wait with an end.
    while (answer.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready) {
        if (!server_->is_running()) {
            send_json(res, 503, bridge_answer(Error::other("the launcher is quitting")));
            return;
        }
    }
    send_json(res, 200, bridge_answer(answer.get()));
}

void HttpShell::open_event_stream(const httplib::Request& req, httplib::Response& res) {
    auto sub = std::make_shared<Subscriber>();
    // A comment first, so that the reader sees the stream open before any event comes. It goes
    // in before the stream is listed: from then on events are added under the stream's lock.
    sub->pending.push_back(": connected\n\n");
    {
        std::lock_guard<std::mutex> g(mutex_);
        // A stream holds a thread for as long as it is open: past the limit the oldest one
        // ends (a page that reconnects gets a fresh one).
        if (subscribers_.size() >= kMaxEventStreams) {
            auto& oldest = subscribers_.front();
            std::lock_guard<std::mutex> old(oldest->mutex);
            oldest->closed = true;
            oldest->wake.notify_all();
            subscribers_.erase(subscribers_.begin());
        }
        subscribers_.push_back(sub);
        auto& state = connections_[req.remote_port];
        state.busy = true;
        state.since = std::chrono::steady_clock::now();
    }
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [sub](std::size_t, httplib::DataSink& sink) {
            std::deque<std::string> out;
            {
                std::unique_lock<std::mutex> lock(sub->mutex);
                sub->wake.wait_for(lock, std::chrono::seconds(15),
                                   [&] { return sub->closed || !sub->pending.empty(); });
                if (sub->closed) return false;
                out.swap(sub->pending);
                sub->pending_bytes = 0;
            }
            if (out.empty()) out.push_back(": keep-alive\n\n");
            for (const auto& chunk : out) {
                if (!sink.write(chunk.data(), chunk.size())) return false;
            }
            return true;
        },
        [this, sub](bool) {
            std::lock_guard<std::mutex> g(mutex_);
            std::erase(subscribers_, sub);
        });
}

void HttpShell::take_dialog_answer(const std::string& text, httplib::Response& res) {
    json body = json::parse(text, nullptr, false);
    if (body.is_discarded() || !body.is_object() || !body.contains("folder") ||
        !(body["folder"].is_null() || body["folder"].is_string())) {
        send_json(res, 400,
                  bridge_answer(Error::other("the body must be {\"folder\": PATH or null}")));
        return;
    }
    std::lock_guard<std::mutex> g(mutex_);
    if (body["folder"].is_null()) {
        next_dialog_.emplace(std::nullopt);
    } else {
        next_dialog_.emplace(std::filesystem::path(body["folder"].get<std::string>()));
    }
    send_json(res, 200, {{"ok", true}});
}

void HttpShell::list_opened(httplib::Response& res) {
    std::lock_guard<std::mutex> g(mutex_);
    send_json(res, 200, json(opened_));
}

void HttpShell::quit_on_request(httplib::Response& res) {
    send_json(res, 200, {{"ok", true}});
    exit(0);
}

void HttpShell::serve_page(const httplib::Request& req, httplib::Response& res) {
    app::AssetResponse a = app::serve_asset(req.target, origin_);
    res.status = a.status;
    for (const auto& [name, value] : a.headers) res.set_header(name, value);
    res.set_content(std::move(a.body), a.content_type);
}

void HttpShell::set_busy(int peer_port, bool busy) {
    std::lock_guard<std::mutex> g(mutex_);
    auto& state = connections_[peer_port];
    state.busy = busy;
    state.since = std::chrono::steady_clock::now();
}

void HttpShell::guard_connections(std::stop_token stop) {
    using steady = std::chrono::steady_clock;
    while (core::wait_or_stop(stop, std::chrono::milliseconds(100))) {
        std::vector<platform::OwnConnection> open = platform::own_connections_on_port(port_);
        const auto now = steady::now();
        std::vector<std::pair<steady::time_point, platform::OwnConnection>> idle;
        std::size_t count = 0;
        {
            std::lock_guard<std::mutex> g(mutex_);
            std::map<int, ConnectionState> seen;
            for (const auto& c : open) {
                auto it = connections_.find(c.peer_port);
                ConnectionState state =
                    it != connections_.end() ? it->second : ConnectionState{false, now};
                seen[c.peer_port] = state;
                if (!state.busy) idle.emplace_back(state.since, c);
            }
            // Keep what handlers set for connections not yet seen by a scan.
            for (const auto& [port, state] : connections_) {
                if (state.busy && seen.count(port) == 0 && now - state.since < kRequestDeadline) {
                    seen[port] = state;
                }
            }
            connections_ = std::move(seen);
            count = open.size();
        }
        std::sort(idle.begin(), idle.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [since, c] : idle) {
            const bool over_limit = count > kMaxConnections;
            if (!over_limit && now - since < kRequestDeadline) continue;
            platform::end_own_connection(
                c, port_, over_limit ? kTooManyConnectionsAnswer : std::string_view{});
            if (count > 0) --count;
        }
    }
}

void HttpShell::close_subscribers() {
    std::vector<std::shared_ptr<Subscriber>> subs;
    {
        std::lock_guard<std::mutex> g(mutex_);
        subs = subscribers_;
    }
    for (auto& sub : subs) {
        std::lock_guard<std::mutex> g(sub->mutex);
        sub->closed = true;
        sub->wake.notify_all();
    }
}

void HttpShell::emit_event(std::string_view name, const nlohmann::json& payload) {
    emit_event_text(name, bridge_text(payload));
}

void HttpShell::emit_ordered_event(std::string_view name, const nlohmann::ordered_json& payload) {
    emit_event_text(name, bridge_text(payload));
}

void HttpShell::emit_event_text(std::string_view name, const std::string& data) {
    std::string chunk = "event: " + std::string(name) + "\ndata: " + data + "\n\n";
    std::vector<std::shared_ptr<Subscriber>> subs;
    {
        std::lock_guard<std::mutex> g(mutex_);
        subs = subscribers_;
    }
    for (auto& sub : subs) {
        std::lock_guard<std::mutex> g(sub->mutex);
        if (sub->pending.size() >= kMaxPendingEvents ||
            sub->pending_bytes + chunk.size() > kMaxPendingBytes) {
            sub->closed = true;  // a reader that fell this far behind starts over
        } else {
            sub->pending.push_back(chunk);
            sub->pending_bytes += chunk.size();
        }
        sub->wake.notify_all();
    }
}

void HttpShell::exit(int code) {
    loop_.post([this, code] {
        exit_code_ = code;
        loop_.quit();
    });
}

void HttpShell::post_to_loop(std::function<void()> fn) { loop_.post(std::move(fn)); }

Status HttpShell::open_url(const std::string& url) {
    std::lock_guard<std::mutex> g(mutex_);
    opened_.push_back(url);
    return {};
}

Status HttpShell::open_folder(const std::filesystem::path& folder) {
    std::lock_guard<std::mutex> g(mutex_);
    opened_.push_back(folder.string());
    return {};
}

Status HttpShell::build_tray() {
    std::lock_guard<std::mutex> g(mutex_);
    tray_built_ = true;
    return {};
}

Status HttpShell::set_tray_labels(const std::string&, const std::string&) {
    std::lock_guard<std::mutex> g(mutex_);
    if (!tray_built_) return Error::other("the tray is not ready yet");
    return {};
}

std::optional<std::filesystem::path> HttpShell::pick_folder(const std::string&) {
    std::lock_guard<std::mutex> g(mutex_);
    if (!next_dialog_) return std::nullopt;  // no answer set: as if the player cancelled
    auto answer = std::move(*next_dialog_);
    next_dialog_.reset();
    return answer;
}

Result<HeadlessOptions> read_headless_options(const std::vector<std::string>& args) {
    HeadlessOptions out;
    std::string listen = "127.0.0.1:0";
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--endpoints" && i + 1 < args.size()) {
            out.endpoints_file = args[++i];
        } else if (arg == "--listen" && i + 1 < args.size()) {
            listen = args[++i];
        } else if (arg == "--single-instance") {
            out.single_instance = true;
        } else if (arg.size() > 8 &&
                   (arg.rfind("tevra://", 0) == 0 || arg.rfind("TEVRA://", 0) == 0)) {
            out.links.push_back(arg);
        } else {
            return Error::other(
                "usage: tevra-headless [--endpoints FILE.json] [--listen 127.0.0.1:PORT]");
        }
    }
    auto colon = listen.rfind(':');
    out.host = colon == std::string::npos ? listen : listen.substr(0, colon);
    if (out.host.size() > 2 && out.host.front() == '[' && out.host.back() == ']')
        out.host = out.host.substr(1, out.host.size() - 2);
    try {
        out.port = colon == std::string::npos ? 0 : std::stoi(listen.substr(colon + 1));
    } catch (...) {
        out.port = -1;
    }
    if (out.port < 0 || out.port > 65535) {
        return Error::other("tevra-headless: bad --listen address " + listen);
    }
    return out;
}

int run_headless(int argc, char** argv) {
    auto options = read_headless_options(std::vector<std::string>(argv + 1, argv + argc));
    if (!options) {
        std::fprintf(stderr, "%s\n", options.error().message.c_str());
        return 2;
    }
    const std::string& host = options->host;
    const std::vector<std::string>& links = options->links;

    app::Endpoints endpoints = app::Endpoints::built_in();
    if (options->endpoints_file) {
        auto read = app::read_endpoints_file(*options->endpoints_file);
        if (!read) {
            std::fprintf(stderr, "tevra-headless: %s\n", read.error().message.c_str());
            return 2;
        }
        endpoints = std::move(read).value();
    }

    app::Program program = app::start_program(std::move(endpoints));
    HttpShell shell(*program.app, program.commands, hex_token());
    program.app->attach_shell(&shell);
    // The program and its links, as the desktop program's command line would be.
    std::vector<std::string> args{argv[0]};
    args.insert(args.end(), links.begin(), links.end());
    if (auto link = app::link_from_command_line(args)) shell.set_start_links({*link});

    // As the desktop program: a second start hands its command line over and ends.
    std::unique_ptr<platform::InstanceListener> listener;
    if (options->single_instance) {
        auto socket = platform::instance_socket_path();
        if (!socket) {
            std::fprintf(stderr, "tevra-headless: %s\n", socket.error().message.c_str());
            return 1;
        }
        std::error_code ec;
        std::string cwd = std::filesystem::current_path(ec).string();
        app::App& app = *program.app;
        auto claim = platform::claim_single_instance(
            *socket, args, cwd,
            [&app, &shell](const std::vector<std::string>& second, const std::string& dir) {
                shell.post_to_loop(
                    [&app, second, dir] { app::on_second_instance(app, second, dir); });
            });
        if (!claim) {
            std::fprintf(stderr, "tevra-headless: %s\n", claim.error().message.c_str());
            return 1;
        }
        if (claim->handed_over) platform::exit_immediately(0);
        listener = std::move(claim->listener);
    }
    auto bound = shell.bind(host, options->port);
    if (!bound) {
        std::fprintf(stderr, "tevra-headless: %s\n", bound.error().message.c_str());
        return 1;
    }
    std::string shown = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    std::printf("listening http://%s:%d/ %s\n", shown.c_str(), *bound, shell.token().c_str());
    std::fflush(stdout);

    int code = shell.run([&] { return app::setup_hook(*program.app); });
    // Long-lived threads are never stopped: end the process without running destructors.
    std::fflush(stdout);
    std::fflush(stderr);
    platform::exit_immediately(code);
}

}  // namespace tevra::shell
