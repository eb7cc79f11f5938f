// The headless bridge: the application's shell as a loopback HTTP server, for tests and for
// driving the real back end from a browser. It runs the same `App`, setup hook and dispatcher as
// the desktop program; synchronous commands run on its event-loop thread (the thread that calls
// `run`), asynchronous ones on the worker pool.
//
//   every request   X-Bridge-Token: TOKEN, or ?token=TOKEN (which also sets a strict, HTTP-only
//                   cookie), or that cookie; anything else gets 403 before its body is read. A
//                   body larger than the largest call gets 413 {"ok": false, "error": TEXT}
//   GET  /...       the embedded pages, with the same bytes and headers as the desktop scheme
//   POST /bridge/invoke  {"cmd": NAME, "args": {...}} -> {"ok": true, "value": V}
//                                                     or {"ok": false, "error": TEXT}
//   GET  /bridge/events  server-sent events: "event: NAME" and "data: JSON" per event
//   POST /bridge/dialog  {"folder": PATH or null}: the answer of the next folder dialog
//   GET  /bridge/opened  the URLs and folders the program asked the system to open
//   POST /bridge/quit    ends the process with exit code 0
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/commands/dispatcher.h"
#include "app/runtime/app.h"
#include "app/runtime/shell_port.h"
#include "shell/event_loop.h"

namespace httplib {
class Server;
class ContentReader;
struct Request;
struct Response;
}  // namespace httplib

namespace tevra::shell {

class HttpShell final : public app::ShellPort {
public:
    HttpShell(app::App& app, const app::CommandTable& commands, std::string token);
    ~HttpShell() override;

    // Binds the server to `host` (a loopback address) and `port` (0: any free one); answers the
    // port bound.
    Result<int> bind(const std::string& host, int port);
    // Serves on threads of its own, runs `setup` on the event-loop thread, then runs the loop on
    // the calling thread until an exit is asked for; answers the exit code. A failing `setup`
    // ends it with code 1.
    int run(const std::function<Status()>& setup);

    const std::string& token() const { return token_; }

    void emit_event(std::string_view name, const nlohmann::json& payload) override;
    void emit_ordered_event(std::string_view name, const nlohmann::ordered_json& payload) override;
    void show_main_window() override {}
    void hide_main_window() override {}
    void exit(int code) override;
    void post_to_loop(std::function<void()> fn) override;
    Status open_url(const std::string& url) override;
    Status open_folder(const std::filesystem::path& folder) override;
    Status build_tray() override;
    Status set_tray_labels(const std::string& open, const std::string& quit) override;
    Status register_url_scheme() override { return {}; }
    std::vector<std::string> start_links() override { return start_links_; }
    // The links given on the command line; set before `run`.
    void set_start_links(std::vector<std::string> links) { start_links_ = std::move(links); }
    std::optional<std::filesystem::path> pick_folder(const std::string& title) override;

private:
    struct Subscriber;
    // What the connection guard knows of one connection, by the peer's port.
    struct ConnectionState {
        bool busy = false;  // a handler runs for it: an invoke being answered, an event stream
        std::chrono::steady_clock::time_point since;
    };
    void install_routes();
    // The routes of the list above, one handler each.
    // Answers and true when the request is refused before any of its body is read: without the
    // token (header, query or cookie), with a declared body larger than any call, or of a method
    // the bridge has no route for. A body left unread ends the connection after the answer.
    bool refuse_before_body(const httplib::Request& req, httplib::Response& res);
    // Answers 403 and true unless the request carries the token.
    bool refuse_without_token(const httplib::Request& req, httplib::Response& res);
    // A POST's body, read within the cap; none once the refusal (413 past the cap, 400 for a
    // body that breaks off) is set in `res`.
    std::optional<std::string> read_body(const httplib::Request& req, httplib::Response& res,
                                         const httplib::ContentReader& content);
    // Marks the connection to end once `res` is written, since the rest of the request's body
    // stays unread; `end_if_body_unread` then ends it (called after each answer).
    void end_after_answer(const httplib::Request& req, httplib::Response& res);
    void end_if_body_unread(int peer_port);
    void answer_invoke(const httplib::Request& req, const std::string& body,
                       httplib::Response& res);
    void open_event_stream(const httplib::Request& req, httplib::Response& res);
    void take_dialog_answer(const std::string& body, httplib::Response& res);
    void list_opened(httplib::Response& res);
    void quit_on_request(httplib::Response& res);
    void serve_page(const httplib::Request& req, httplib::Response& res);
    void close_subscribers();
    void emit_event_text(std::string_view name, const std::string& data);
    void set_busy(int peer_port, bool busy);
    // Ends connections that sat too long without a whole request, and the oldest idle ones
    // beyond the connection limit, so slow or idle clients cannot take every thread.
    void guard_connections(std::stop_token stop);

    app::App& app_;
    const app::CommandTable& commands_;
    const std::string token_;
    std::string origin_;
    std::unique_ptr<httplib::Server> server_;
    std::jthread server_thread_;
    std::uint16_t port_ = 0;
    EventLoop loop_;
    int exit_code_ = 0;

    std::mutex mutex_;
    std::vector<std::shared_ptr<Subscriber>> subscribers_;
    std::vector<std::string> opened_;
    // Set by /bridge/dialog: the folder (or none, a cancel) the next dialog answers.
    std::optional<std::optional<std::filesystem::path>> next_dialog_;
    bool tray_built_ = false;
    std::vector<std::string> start_links_;
    std::map<int, ConnectionState> connections_;
    // Connections, by the peer's port, whose request body was left unread.
    std::set<int> body_unread_;
    std::jthread guard_;
};

// The command line of `tevra-headless` (the arguments after the program).
struct HeadlessOptions {
    std::optional<std::filesystem::path> endpoints_file;
    std::string host = "127.0.0.1";  // brackets of an IPv6 address taken off
    int port = 0;
    bool single_instance = false;
    std::vector<std::string> links;  // tevra:// links, as given
};

// The options, or the line to print before ending with 2 (the usage, or a bad --listen address).
Result<HeadlessOptions> read_headless_options(const std::vector<std::string>& args);

// The program `tevra-headless --endpoints FILE.json --listen 127.0.0.1:0 [--single-instance]
// [tevra://LINK]`: prints "listening http://127.0.0.1:PORT/ TOKEN" as its first line and serves
// until asked to quit. With --single-instance it behaves as the desktop program on a second
// start: a later start (of the same user and runtime folder) hands its command line, and so its
// link, to the running one and ends with 0 without printing anything.
int run_headless(int argc, char** argv);

}  // namespace tevra::shell
