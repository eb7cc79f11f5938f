// The fake community service of every test that talks to the ladder: two (or more) loopback HTTP
// hosts on 127.0.0.1 that share one state (accounts, sign-in tokens, chat, presence), so a test can
// fail one host over to the other and see the same service behind both.
//
// What it serves out of the box (below "/ladder/api/"):
//   c/msgs (also the reachability probe, answered with at least 16384 bytes), c/online, c/live,
//   c/hello, c/say, c/me, mm/live, c/login, c/claim, c/local, c/logout, and the event stream
//   c/stream with scripted connections (events, closes, 503s, silence) and pushed events.
// Other areas add their own routes without editing this file's core: call `get`/`post` (or
// `add_routes` with an installer function kept in a file of that area, e.g.
// fake_community_rooms.cpp) before `start`. Every route added this way is recorded and obeys
// the scripted faults (`fail`, `delay`, `answer_raw`) like the built-in ones.
//
// Threads: the hosts serve on their own threads; every public member may be called from any
// thread after `start`, except the route-adding ones, which must come before it.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/loopback_http.h"

namespace tevra::test {

// One step of a scripted event-stream connection.
struct StreamStep {
    enum class Kind { Text, Pause, Close, Repeat };
    Kind kind = Kind::Text;
    std::string text;
    std::chrono::milliseconds pause{0};
    int times = 0;  // Repeat: how often; below 0 until the client leaves or the fake stops

    // "event: NAME\ndata: JSON\n\n".
    static StreamStep event(const std::string& name, const nlohmann::json& data);
    // Bytes sent as they are (lines, comments, half events, bad UTF-8).
    static StreamStep raw(std::string text);
    static StreamStep wait(std::chrono::milliseconds pause);
    // Ends the body: the client sees the server close the stream.
    static StreamStep close();
    // Hostile peers: `text` written `times` times (below 0: for as long as the client reads),
    // `gap` apart (none: as fast as the connection takes it) — a flood of tiny events, or a
    // one-byte keep-alive now and then.
    static StreamStep repeat(std::string text, int times,
                             std::chrono::milliseconds gap = std::chrono::milliseconds(0));
};

// What one connection to c/stream gets. A status other than 200 is answered at once without a
// stream. After the steps (unless one closed it) the connection stays open and silent, except for
// events pushed with `push_event`, until `close_streams` or the end of the fake.
struct StreamPlan {
    int status = 200;
    std::vector<StreamStep> steps;
};

struct FakeAccount {
    std::string steam;
    std::string name;
    std::string avatar;
};

struct RecordedRequest {
    int host = 0;        // index of the host that got it
    std::string method;  // "GET", "POST"
    std::string path;    // without the query
    std::string target;  // path with the query as sent (still percent-encoded)
    std::map<std::string, std::string> query;  // decoded query values
    std::string body;
    httplib::Headers headers;

    std::string header(const std::string& name) const;
    bool has_header(const std::string& name) const { return headers.count(name) > 0; }
    nlohmann::json json_body() const;  // null when the body is not JSON
};

class FakeCommunity {
public:
    // The handler of a route: the request, the answer to fill, the index of the host it reached.
    using Handler = std::function<void(const httplib::Request&, httplib::Response&, int host)>;
    // Adds a group of routes (one area's) through `get`/`post`.
    using RouteInstaller = std::function<void(FakeCommunity&)>;

    explicit FakeCommunity(int host_count = 2);
    ~FakeCommunity();
    FakeCommunity(const FakeCommunity&) = delete;
    FakeCommunity& operator=(const FakeCommunity&) = delete;

    // --- Before `start`: routes. A route added later than a built-in one of the same path wins.
    // `pattern` is a regular expression over the path (without the query), as cpp-httplib takes.
    void get(const std::string& pattern, Handler handler);
    void post(const std::string& pattern, Handler handler);
    void add_routes(const RouteInstaller& installer) { installer(*this); }
    // The server of one host, for anything the helpers above do not cover.
    httplib::Server& server(int host);

    // Binds every host. Answers the base URLs ("http://127.0.0.1:PORT", no trailing "/").
    std::vector<std::string> start();
    void stop();

    std::vector<std::string> hosts() const;
    std::string host(int index) const;
    int host_count() const { return static_cast<int>(http_.size()); }

    // --- Scripted faults, matched on the exact path without the query. `times` < 0: always.
    // The host answers `status` with a short text body.
    void fail(int host, const std::string& path, int status, int times = -1);
    // The host waits this long before answering (a time-out for the client).
    void delay(int host, const std::string& path, std::chrono::milliseconds pause);
    // The host answers this body as it is (e.g. text that is not JSON).
    void answer_raw(int host, const std::string& path, std::string body, int status = 200,
                    std::string content_type = "text/plain");
    // Hostile answers (status 200): a body that never ends (an opening "[" then spaces, again
    // and again, for as long as the client reads); a body of `bytes` such bytes made as it is
    // sent; a body that drips one "[" every `gap`, for ever.
    void answer_endless(int host, const std::string& path);
    void answer_huge(int host, const std::string& path, std::size_t bytes);
    void answer_drip(int host, const std::string& path, std::chrono::milliseconds gap);
    // Hostile (status 200): `body` (not empty) as one chunk, the last chunk, then trailer lines
    // "X-T: y" for as long as the client reads. Also for the event stream's path.
    void answer_endless_trailers(int host, const std::string& path, std::string body);
    // Sends a redirect to `location` instead of answering.
    void redirect(int host, const std::string& path, std::string location, int status = 302);
    void clear_faults();

    // --- What arrived.
    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests_to(const std::string& path) const;
    // Waits until at least `count` requests of `path` arrived; answers whether they did.
    bool wait_requests(const std::string& path, std::size_t count,
                       std::chrono::milliseconds limit) const;
    void clear_requests();

    // --- Sign-in. Accounts are shared by all hosts.
    // The account a browser sign-in completes with (GET of c/login?nonce=...).
    void set_browser_account(FakeAccount account);
    // The browser visited c/login with this nonce and signed in: its claim now succeeds (once).
    void complete_login(const std::string& nonce);
    // The next claim of this nonce answers {"ok": false, "error": text}.
    void refuse_login(const std::string& nonce, std::string error);
    // The nonces the browser sign-in page was opened with, in order.
    std::vector<std::string> login_nonces() const;
    // Answer of c/local: accept the posted Steam account (default) or refuse with this object.
    void set_local_answer(std::optional<nlohmann::json> refusal);
    // When set, claim and local answers carry {"ok": true} but no token.
    void set_token_missing(bool missing);
    // A sign-in made before the test: the service knows `token` for this account.
    void add_session(const std::string& token, FakeAccount account);
    // The tokens issued so far and still valid (logout ends one).
    std::set<std::string> valid_tokens() const;
    std::optional<FakeAccount> account_of(const std::string& token) const;
    // The last token each logout call sent, in order.
    std::vector<std::string> logouts() const;

    // --- The event stream.
    // Plans used by the next connections, one each, in order; after them `default_stream`.
    void queue_stream(StreamPlan plan);
    void set_default_stream(StreamPlan plan);
    // Sends one event to every stream connection open now.
    void push_event(const std::string& name, const nlohmann::json& data);
    // Ends every open stream connection (the client sees "closed by the server").
    void close_streams();
    // While held, a new stream connection is answered and kept alive with comment lines, but its
    // plan's steps wait until `release_streams`: a test that must follow the launcher's page events
    // before the first event arrives holds the streams until it follows them.
    void hold_streams();
    void release_streams();
    int open_streams() const;
    bool wait_open_streams(int count, std::chrono::milliseconds limit) const;

    // --- Chat and presence shared by the hosts.
    // Adds a message to a room, answers it as stored (with its new id).
    nlohmann::json add_message(const std::string& room, const std::string& text,
                               const FakeAccount& author, const std::string& cid = "");
    void set_live(nlohmann::json snapshot);
    void set_mm_live(nlohmann::json picture);

    // Helpers for areas' handlers.
    static nlohmann::json body_json(const httplib::Request& req);  // null when not JSON
    static void reply_json(httplib::Response& res, const nlohmann::json& value, int status = 200);

private:
    struct Fault {
        int status = 0;
        int times = -1;
        std::chrono::milliseconds pause{0};
        std::optional<std::string> raw_body;
        std::string content_type;
        std::string location;
        // Hostile bodies: endless (`huge_bytes` 0 and no drip), `huge_bytes` long, or dripped.
        bool generated = false;
        std::size_t huge_bytes = 0;
        std::chrono::milliseconds drip{0};
        std::optional<std::string> trailed_body;  // answer_endless_trailers
    };
    // The fault `path` of `host` answers with from now on, in place of any earlier one.
    void set_fault(int host, const std::string& path, Fault fault);
    void serve_generated(const Fault& fault, httplib::Response& res);
    void serve_endless_trailers(const std::string& body, httplib::Response& res);
    struct Stream;
    struct Route {
        bool post = false;
        std::string pattern;
        Handler handler;
    };

    void install_builtin_routes();
    void handle(const Route& route, const httplib::Request& req, httplib::Response& res, int host);
    void serve_stream(const httplib::Request& req, httplib::Response& res, int host);
    void serve_msgs(const httplib::Request& req, httplib::Response& res);
    bool token_ok(const std::string& token) const;
    nlohmann::json issue_sign_in(const FakeAccount& account);

    std::vector<std::unique_ptr<LoopbackHttp>> http_;
    std::vector<Route> routes_;
    bool started_ = false;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::map<std::pair<int, std::string>, Fault> faults_;
    std::vector<RecordedRequest> requests_;

    FakeAccount browser_account_{"76561198000000001", "Browser Player", "https://a.invalid/b.png"};
    std::vector<std::string> login_nonces_;
    std::map<std::string, nlohmann::json> claim_answers_;  // nonce -> the next claim's answer
    std::optional<nlohmann::json> local_refusal_;
    bool token_missing_ = false;
    std::map<std::string, FakeAccount> tokens_;
    std::vector<std::string> logouts_;
    std::uint64_t token_counter_ = 0;

    std::deque<StreamPlan> stream_queue_;
    StreamPlan default_stream_;
    std::vector<std::shared_ptr<Stream>> streams_;
    bool streams_held_ = false;
    bool stopping_ = false;

    std::uint64_t next_message_id_ = 1;
    std::vector<nlohmann::json> messages_;
    nlohmann::json live_;
    nlohmann::json mm_live_;
};

}  // namespace tevra::test
