/*
 * Runs one or more loopback HTTP servers that play the community service. Routes added with get()
 * or post() before start() are registered on every host, and each request passes through handle(),
 * which logs it, applies a scripted fault armed for that host and path, and otherwise calls the
 * route's handler. The built-in routes keep accounts by token, chat messages, live pictures and
 * sign-in claims. Stream connections follow a queued or default StreamPlan, then forward events
 * pushed to them. All shared state sits under mutex_, and changed_ wakes waiters on requests,
 * streams, holds and stop.
 */
#include "tests/support/fake_community.h"

#include <algorithm>
#include <ctime>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "base/json_read.h"

namespace tevra::test {
namespace {

// The text member `key` of a request's body; "" when absent or not a text.
std::string text_of(const nlohmann::json& body, const char* key) {
    return base::text_or_empty(base::member(body, key));
}

// The reachability probe counts a host as answering only with a body this long.
constexpr std::size_t kProbeBodyBytes = 16384;

std::string random_hex(std::size_t bytes) {
    // Two lowercase hex digits per random byte, so 16 bytes give 32 characters; the generator is
    // per thread because handlers run on several server threads.
    static thread_local std::mt19937_64 gen{std::random_device{}()};
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < bytes; ++i) {
        auto b = static_cast<unsigned>(gen() & 0xff);
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// A missing parameter or one stoull rejects, such as "limit=abc" or a value beyond 64 bits, gives
// `fallback`.
std::uint64_t number_param(const httplib::Request& req, const char* key, std::uint64_t fallback) {
    if (!req.has_param(key)) return fallback;
    try {
        return std::stoull(req.get_param_value(key));
    } catch (...) {
        return fallback;
    }
}

}  // namespace

// One open stream connection: what is still to be sent and whether it should end.
struct FakeCommunity::Stream {
    // Filled by push_event() and drained only by the stream's final loop; `closing` is set by
    // close_streams() and stop().
    std::deque<std::string> outgoing;
    bool closing = false;
};

StreamStep StreamStep::event(const std::string& name, const nlohmann::json& data) {
    // Server-sent event framing: "event: msg\ndata: {...}\n\n", the blank line ending the event.
    return {Kind::Text, "event: " + name + "\ndata: " + data.dump() + "\n\n", {}};
}
StreamStep StreamStep::raw(std::string text) { return {Kind::Text, std::move(text), {}}; }
StreamStep StreamStep::wait(std::chrono::milliseconds pause) { return {Kind::Pause, "", pause}; }
StreamStep StreamStep::close() { return {Kind::Close, "", {}}; }
StreamStep StreamStep::repeat(std::string text, int times, std::chrono::milliseconds gap) {
    return {Kind::Repeat, std::move(text), gap, times};
}

std::string RecordedRequest::header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

nlohmann::json RecordedRequest::json_body() const {
    return nlohmann::json::parse(body, nullptr, false).is_discarded() ? nlohmann::json()
                                                                      : nlohmann::json::parse(body);
}

nlohmann::json FakeCommunity::body_json(const httplib::Request& req) {
    auto v = nlohmann::json::parse(req.body, nullptr, false);
    return v.is_discarded() ? nlohmann::json() : v;
}

void FakeCommunity::reply_json(httplib::Response& res, const nlohmann::json& value, int status) {
    res.status = status;
    res.set_content(value.dump(), "application/json");
}

FakeCommunity::FakeCommunity(int host_count) {
    // Zero or negative counts are refused: every index-based call needs host 0 at least.
    if (host_count < 1) throw std::invalid_argument("a fake community needs a host");
    for (int i = 0; i < host_count; ++i) {
        auto http = std::make_unique<LoopbackHttp>();
        // Stream connections hold a server thread each for as long as they stay open.
        http->server().new_task_queue = [] { return new httplib::ThreadPool(64); };
        http_.push_back(std::move(http));
    }
    // The default stream greets with the text of this picture as it is now; a later set_live()
    // changes the /live route but not that greeting, since the event text is built here.
    live_ = {{"now", 0},
             {"users", nlohmann::json::object()},
             {"searching", nlohmann::json::array()},
             {"launcher", nlohmann::json::array()},
             {"ingame", nlohmann::json::array()}};
    mm_live_ = {{"searching", nlohmann::json::array()}, {"matches", nlohmann::json::array()}};
    // By default a stream connection greets with the Online picture, then stays open.
    default_stream_.steps.push_back(StreamStep::event("online", live_));
    // Built-in routes are added first; start() registers in reverse, so a test route added later
    // for the same pattern is tried before them.
    install_builtin_routes();
}

FakeCommunity::~FakeCommunity() { stop(); }

void FakeCommunity::get(const std::string& pattern, Handler handler) {
    // Routes are frozen once started: start() keeps pointers into routes_, and growing the vector
    // afterwards could move its elements.
    if (started_) throw std::logic_error("routes are added before start");
    routes_.push_back({false, pattern, std::move(handler)});
}

void FakeCommunity::post(const std::string& pattern, Handler handler) {
    if (started_) throw std::logic_error("routes are added before start");
    routes_.push_back({true, pattern, std::move(handler)});
}

httplib::Server& FakeCommunity::server(int host) { return http_.at(host)->server(); }

std::vector<std::string> FakeCommunity::start() {
    // A second start() registers nothing and just returns the URLs.
    if (started_) return hosts();
    started_ = true;
    for (int i = 0; i < host_count(); ++i) {
        auto& server = http_[i]->server();
        // cpp-httplib takes the first matching route: the latest added goes first.
        for (auto it = routes_.rbegin(); it != routes_.rend(); ++it) {
            const Route* route = &*it;
            // `route` points into routes_, which stays valid because get() and post() throw after
            // start.
            auto fn = [this, route, i](const httplib::Request& req, httplib::Response& res) {
                handle(*route, req, res, i);
            };
            if (route->post) {
                server.Post(route->pattern, fn);
            } else {
                server.Get(route->pattern, fn);
            }
        }
        http_[i]->start();
    }
    return hosts();
}

void FakeCommunity::stop() {
    {
        std::lock_guard lock(mutex_);
        // Marking every stream closing and setting stopping_ lets each provider loop, pause and
        // drip wait finish before the servers stop; the destructor calls this.
        stopping_ = true;
        for (auto& s : streams_) s->closing = true;
    }
    changed_.notify_all();
    for (auto& http : http_) http->stop();
}

std::vector<std::string> FakeCommunity::hosts() const {
    std::vector<std::string> out;
    for (const auto& http : http_) out.push_back(http->url());
    return out;
}

std::string FakeCommunity::host(int index) const { return http_.at(index)->url(); }

void FakeCommunity::set_fault(int host, const std::string& path, Fault fault) {
    std::lock_guard lock(mutex_);
    // One fault per (host, path); a new one replaces the old, including any remaining count.
    faults_[{host, path}] = std::move(fault);
}

void FakeCommunity::fail(int host, const std::string& path, int status, int times) {
    // With times 2 the first two requests fail and the third reaches the handler; a negative count
    // never runs out.
    set_fault(host, path, {.status = status, .times = times});
}

void FakeCommunity::delay(int host, const std::string& path, std::chrono::milliseconds pause) {
    set_fault(host, path, {.pause = pause});
}

void FakeCommunity::answer_endless(int host, const std::string& path) {
    set_fault(host, path, {.generated = true});
}

void FakeCommunity::answer_huge(int host, const std::string& path, std::size_t bytes) {
    set_fault(host, path, {.generated = true, .huge_bytes = bytes});
}

void FakeCommunity::answer_drip(int host, const std::string& path, std::chrono::milliseconds gap) {
    set_fault(host, path, {.generated = true, .drip = gap});
}

// Three shapes from one provider: endless (no drip, huge_bytes 0) writes 65536-byte blocks
// forever; huge writes blocks until huge_bytes are sent, e.g. 100000 goes out as 65536 then 34464
// and ends; drip writes one byte per gap. The drip wait is on changed_, so stop() cuts it short.
void FakeCommunity::serve_generated(const Fault& fault, httplib::Response& res) {
    res.status = 200;
    res.set_chunked_content_provider(
        "application/json", [this, fault](size_t, httplib::DataSink& sink) {
            static const std::string kBlock = "[" + std::string(65535, ' ');
            std::size_t left = fault.huge_bytes;
            for (;;) {
                {
                    std::unique_lock lock(mutex_);
                    if (fault.drip.count() > 0)
                        changed_.wait_for(lock, fault.drip, [&] { return stopping_; });
                    if (stopping_) return false;
                }
                std::size_t n = fault.drip.count() > 0 ? 1 : kBlock.size();
                if (fault.huge_bytes > 0) n = std::min(n, left);
                if (!sink.write(kBlock.data(), n)) return false;
                if (fault.huge_bytes > 0) {
                    left -= n;
                    if (left == 0) break;
                }
            }
            // Reached only when huge_bytes ran out; the endless and drip shapes leave only through
            // stop or a failed write.
            sink.done();
            return true;
        });
}

void FakeCommunity::answer_endless_trailers(int host, const std::string& path, std::string body) {
    set_fault(host, path, {.trailed_body = std::move(body)});
}

// cpp-httplib passes a length-less provider's bytes on as they are when the handler names the
// encoding itself: the chunks and the trailer lines are written by hand.
void FakeCommunity::serve_endless_trailers(const std::string& body, httplib::Response& res) {
    res.status = 200;
    res.set_header("Transfer-Encoding", "chunked");
    res.set_content_provider("application/json", [this, body](size_t, httplib::DataSink& sink) {
        std::ostringstream size;
        size << std::hex << body.size();
        // For a body "{}" this is "2\r\n{}\r\n0\r\n": the body chunk and the last-chunk, after
        // which the trailer section never ends with its blank line.
        const std::string head = size.str() + "\r\n" + body + "\r\n0\r\n";
        std::string block;
        while (block.size() < 64 * 1024) block += "X-T: y\r\n";
        if (!sink.write(head.data(), head.size())) return false;
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                // Checked before every block so stop() ends the connection; a failed write ends it
                // too.
                if (stopping_) return false;
            }
            if (!sink.write(block.data(), block.size())) return false;
        }
    });
}

void FakeCommunity::answer_raw(int host, const std::string& path, std::string body, int status,
                               std::string content_type) {
    set_fault(
        host, path,
        {.status = status, .raw_body = std::move(body), .content_type = std::move(content_type)});
}

void FakeCommunity::redirect(int host, const std::string& path, std::string location, int status) {
    // Answers the status with a Location header and no body.
    set_fault(host, path, {.status = status, .location = std::move(location)});
}

void FakeCommunity::clear_faults() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

std::vector<RecordedRequest> FakeCommunity::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<RecordedRequest> FakeCommunity::requests_to(const std::string& path) const {
    std::lock_guard lock(mutex_);
    std::vector<RecordedRequest> out;
    for (const auto& r : requests_) {
        if (r.path == path) out.push_back(r);
    }
    return out;
}

// Counts every logged request with that path, including ones before the call; handle() notifies
// after each log, so the predicate is rechecked as requests arrive.
bool FakeCommunity::wait_requests(const std::string& path, std::size_t count,
                                  std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
        return static_cast<std::size_t>(std::count_if(
                   requests_.begin(), requests_.end(),
                   [&](const RecordedRequest& r) { return r.path == path; })) >= count;
    });
}

void FakeCommunity::clear_requests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

void FakeCommunity::handle(const Route& route, const httplib::Request& req, httplib::Response& res,
                           int host) {
    std::optional<Fault> fault;
    {
        std::lock_guard lock(mutex_);
        RecordedRequest r;
        r.host = host;
        r.method = req.method;
        r.path = req.path;
        r.target = req.target;
        for (const auto& [k, v] : req.params) r.query.emplace(k, v);
        r.body = req.body;
        r.headers = req.headers;
        requests_.push_back(std::move(r));
        // Faults are looked up by req.path without its query, so "?limit=5" does not avoid one.
        auto it = faults_.find({host, req.path});
        // A fault whose count reached 0 stays in the map but is ignored, and the route answers
        // normally.
        if (it != faults_.end() && it->second.times != 0) {
            // A copy is taken under the lock so the fault can be acted on after unlocking, even if
            // a test replaces it meanwhile.
            fault = it->second;
            if (it->second.times > 0) --it->second.times;
        }
    }
    changed_.notify_all();
    if (fault) {
        // The pause runs first and only stopping_ cuts it; afterwards precedence is generated,
        // trailed body, raw body, location, then status. A fault with no other effect and status 0
        // falls through to the handler after the pause.
        if (fault->pause.count() > 0) {
            std::unique_lock lock(mutex_);
            changed_.wait_for(lock, fault->pause, [&] { return stopping_; });
        }
        if (fault->generated) {
            serve_generated(*fault, res);
            return;
        }
        if (fault->trailed_body) {
            serve_endless_trailers(*fault->trailed_body, res);
            return;
        }
        if (fault->raw_body) {
            res.status = fault->status;
            res.set_content(*fault->raw_body, fault->content_type);
            return;
        }
        if (!fault->location.empty()) {
            res.status = fault->status;
            res.set_header("Location", fault->location);
            return;
        }
        if (fault->status != 0) {
            res.status = fault->status;
            res.set_content("scripted failure " + std::to_string(fault->status), "text/plain");
            return;
        }
    }
    route.handler(req, res, host);
}

bool FakeCommunity::token_ok(const std::string& token) const {
    // An empty token is never accepted, even if a test added one with add_session().
    return !token.empty() && tokens_.count(token) > 0;
}

// Called with the lock held.
nlohmann::json FakeCommunity::issue_sign_in(const FakeAccount& account) {
    nlohmann::json answer = {
        {"ok", true}, {"steam", account.steam}, {"name", account.name}, {"avatar", account.avatar}};
    // With token_missing_ the answer is still "ok" but carries no token, and nothing is stored.
    if (token_missing_) return answer;
    // "ftk", the counter, then 32 hex characters; the counter keeps tokens distinct even if the
    // random part repeats.
    std::string token = "ftk" + std::to_string(++token_counter_) + random_hex(16);
    tokens_[token] = account;
    answer["token"] = token;
    return answer;
}

void FakeCommunity::set_browser_account(FakeAccount account) {
    std::lock_guard lock(mutex_);
    browser_account_ = std::move(account);
}

void FakeCommunity::complete_login(const std::string& nonce) {
    std::lock_guard lock(mutex_);
    // Filled ahead of the browser visit; the login route only fills nonces that have no answer, so
    // this one is kept.
    claim_answers_[nonce] = issue_sign_in(browser_account_);
}

void FakeCommunity::refuse_login(const std::string& nonce, std::string error) {
    std::lock_guard lock(mutex_);
    // A refusal also wins over a later login visit, which leaves existing answers alone.
    claim_answers_[nonce] = {{"ok", false}, {"error", std::move(error)}};
}

void FakeCommunity::add_session(const std::string& token, FakeAccount account) {
    std::lock_guard lock(mutex_);
    tokens_[token] = std::move(account);
}

std::vector<std::string> FakeCommunity::login_nonces() const {
    std::lock_guard lock(mutex_);
    return login_nonces_;
}

void FakeCommunity::set_local_answer(std::optional<nlohmann::json> refusal) {
    std::lock_guard lock(mutex_);
    local_refusal_ = std::move(refusal);
}

void FakeCommunity::set_token_missing(bool missing) {
    std::lock_guard lock(mutex_);
    token_missing_ = missing;
}

std::set<std::string> FakeCommunity::valid_tokens() const {
    std::lock_guard lock(mutex_);
    std::set<std::string> out;
    for (const auto& [t, a] : tokens_) out.insert(t);
    return out;
}

std::optional<FakeAccount> FakeCommunity::account_of(const std::string& token) const {
    std::lock_guard lock(mutex_);
    auto it = tokens_.find(token);
    if (it == tokens_.end()) return std::nullopt;
    return it->second;
}

std::vector<std::string> FakeCommunity::logouts() const {
    std::lock_guard lock(mutex_);
    return logouts_;
}

void FakeCommunity::queue_stream(StreamPlan plan) {
    std::lock_guard lock(mutex_);
    stream_queue_.push_back(std::move(plan));
}

void FakeCommunity::set_default_stream(StreamPlan plan) {
    std::lock_guard lock(mutex_);
    default_stream_ = std::move(plan);
}

void FakeCommunity::push_event(const std::string& name, const nlohmann::json& data) {
    {
        std::lock_guard lock(mutex_);
        // Reaches only streams open right now, and only their final loop sends it: a stream still
        // held or running its plan sends it once the plan is done.
        for (auto& s : streams_) s->outgoing.push_back(StreamStep::event(name, data).text);
    }
    changed_.notify_all();
}

void FakeCommunity::close_streams() {
    {
        std::lock_guard lock(mutex_);
        for (auto& s : streams_) s->closing = true;
    }
    changed_.notify_all();
}

void FakeCommunity::hold_streams() {
    std::lock_guard lock(mutex_);
    // Affects only streams whose provider starts after this; a stream already past its hold loop
    // keeps going.
    streams_held_ = true;
}

void FakeCommunity::release_streams() {
    {
        std::lock_guard lock(mutex_);
        streams_held_ = false;
    }
    changed_.notify_all();
}

int FakeCommunity::open_streams() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(streams_.size());
}

// A stream counts once its provider first runs, not when the request arrives.
bool FakeCommunity::wait_open_streams(int count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit,
                             [&] { return static_cast<int>(streams_.size()) >= count; });
}

nlohmann::json FakeCommunity::add_message(const std::string& room, const std::string& text,
                                          const FakeAccount& author, const std::string& cid) {
    nlohmann::json msg;
    {
        std::lock_guard lock(mutex_);
        // Ids increase by one per message; ts is seconds since the epoch.
        msg = {{"id", next_message_id_++},
               {"room", room},
               {"steam", author.steam},
               {"name", author.name},
               {"avatar", author.avatar},
               {"text", text},
               {"ts", static_cast<std::uint64_t>(std::time(nullptr))},
               {"cid", cid}};
        messages_.push_back(msg);
    }
    return msg;
}

void FakeCommunity::set_live(nlohmann::json snapshot) {
    std::lock_guard lock(mutex_);
    live_ = std::move(snapshot);
}

void FakeCommunity::set_mm_live(nlohmann::json picture) {
    std::lock_guard lock(mutex_);
    mm_live_ = std::move(picture);
}

void FakeCommunity::serve_msgs(const httplib::Request& req, httplib::Response& res) {
    const std::string room = req.has_param("room") ? req.get_param_value("room") : "all";
    // Default limit 100, capped at 500. Room "all" matches every room; ids must be strictly
    // between after and before.
    const std::uint64_t limit = std::min<std::uint64_t>(number_param(req, "limit", 100), 500);
    const std::uint64_t after = number_param(req, "after", 0);
    const std::uint64_t before = number_param(req, "before", UINT64_MAX);
    nlohmann::json list = nlohmann::json::array();
    {
        std::lock_guard lock(mutex_);
        for (const auto& m : messages_) {
            auto id = m["id"].get<std::uint64_t>();
            if ((room == "all" || m["room"] == room) && id > after && id < before) {
                list.push_back(m);
            }
        }
    }
    while (list.size() > limit) list.erase(list.begin());
    nlohmann::json answer = {{"msgs", list}, {"deleted", nlohmann::json::array()}};
    // A real service answers the probe with a full page of history; keep the size it relies on.
    std::string text = answer.dump();
    if (text.size() < kProbeBodyBytes) {
        // A 1000-byte answer gets 15384 spaces; the added "pad" member itself makes the final body
        // a little over 16384 bytes.
        answer["pad"] = std::string(kProbeBodyBytes - text.size(), ' ');
    }
    reply_json(res, answer);
}

void FakeCommunity::serve_stream(const httplib::Request&, httplib::Response& res, int) {
    StreamPlan plan;
    {
        std::lock_guard lock(mutex_);
        // Queued plans are used once each, in order; the default plan serves every connection
        // after the queue runs dry.
        if (stream_queue_.empty()) {
            plan = default_stream_;
        } else {
            plan = std::move(stream_queue_.front());
            stream_queue_.pop_front();
        }
    }
    // A non-200 plan answers at once with no stream; 503 says "full".
    if (plan.status != 200) {
        res.status = plan.status;
        res.set_content(plan.status == 503 ? "full" : "scripted stream failure", "text/plain");
        return;
    }
    // Shared so streams_ and the provider both keep the same Stream alive.
    auto stream = std::make_shared<Stream>();
    res.set_header("Cache-Control", "no-cache");
    res.set_chunked_content_provider("text/event-stream", [this, stream,
                                                           steps = std::move(plan.steps)](
                                                              size_t, httplib::DataSink& sink) {
        {
            std::lock_guard lock(mutex_);
            // Registered when the provider first runs, and removed again by leave() on every exit
            // path.
            streams_.push_back(stream);
        }
        changed_.notify_all();
        auto leave = [&] {
            std::lock_guard lock(mutex_);
            streams_.erase(std::remove(streams_.begin(), streams_.end(), stream), streams_.end());
        };
        // Held: a comment line now and then keeps the client's read going, and no event
        // comes before the release.
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                changed_.wait_for(lock, std::chrono::milliseconds(50),
                                  [&] { return !streams_held_ || stopping_ || stream->closing; });
                // A stream closed or stopped while held leaves the hold too, then still runs its
                // steps before ending.
                if (!streams_held_ || stopping_ || stream->closing) break;
            }
            static constexpr std::string_view kKeepAlive = ": held\n";
            if (!sink.write(kKeepAlive.data(), kKeepAlive.size())) {
                leave();
                return false;
            }
        }
        bool ended = false;
        for (const auto& step : steps) {
            if (step.kind == StreamStep::Kind::Text) {
                if (!sink.write(step.text.data(), step.text.size())) {
                    leave();
                    return false;
                }
            } else if (step.kind == StreamStep::Kind::Repeat) {
                // A negative count repeats until stop or close. The gap before each write is cut
                // only by stopping_, so close_streams() takes effect after the current gap.
                for (int n = 0; step.times < 0 || n < step.times; ++n) {
                    if (step.pause.count() > 0) {
                        std::unique_lock lock(mutex_);
                        changed_.wait_for(lock, step.pause, [&] { return stopping_; });
                    }
                    {
                        std::lock_guard lock(mutex_);
                        if (stopping_ || stream->closing) break;
                    }
                    if (!sink.write(step.text.data(), step.text.size())) {
                        leave();
                        return false;
                    }
                }
            } else if (step.kind == StreamStep::Kind::Pause) {
                std::unique_lock lock(mutex_);
                // A Pause step waits its full time unless the fake stops; close_streams() does not
                // shorten it.
                changed_.wait_for(lock, step.pause, [&] { return stopping_; });
            } else {
                // A Close step ends the stream at once, skipping the remaining steps and any
                // pushed events.
                ended = true;
                break;
            }
        }
        // Wakes at least every 50 ms to check the sink, so a client that went away is noticed. It
        // ends only once closing is set and the queue is empty, so events pushed before
        // close_streams() are still sent.
        while (!ended) {
            std::deque<std::string> out;
            {
                std::unique_lock lock(mutex_);
                changed_.wait_for(lock, std::chrono::milliseconds(50),
                                  [&] { return stream->closing || !stream->outgoing.empty(); });
                out.swap(stream->outgoing);
                ended = stream->closing && out.empty();
            }
            for (const auto& text : out) {
                if (!sink.write(text.data(), text.size())) {
                    leave();
                    return false;
                }
            }
            if (!sink.is_writable()) {
                leave();
                return false;
            }
        }
        leave();
        // Ends the chunked body normally, as opposed to the false returns that cut the connection.
        sink.done();
        return true;
    });
}

void FakeCommunity::install_builtin_routes() {
    using Req = httplib::Request;
    using Res = httplib::Response;

    get("/ladder/api/c/msgs", [this](const Req& req, Res& res, int) { serve_msgs(req, res); });
    get("/ladder/api/c/online", [this](const Req&, Res& res, int) {
        nlohmann::json online = nlohmann::json::array();
        {
            std::lock_guard lock(mutex_);
            // One entry per token, so an account signed in with two tokens appears twice; rating
            // and state are fixed.
            for (const auto& [token, a] : tokens_) {
                online.push_back({{"steam", a.steam},
                                  {"name", a.name},
                                  {"avatar", a.avatar},
                                  {"rating", 1500},
                                  {"state", "menu"}});
            }
        }
        reply_json(res, {{"online", online}});
    });
    get("/ladder/api/c/live", [this](const Req&, Res& res, int) {
        std::lock_guard lock(mutex_);
        // Answered under the lock so set_live() cannot change the picture mid-dump.
        reply_json(res, live_);
    });
    get("/ladder/api/mm/live", [this](const Req&, Res& res, int) {
        std::lock_guard lock(mutex_);
        reply_json(res, mm_live_);
    });
    post("/ladder/api/c/hello", [this](const Req& req, Res& res, int) {
        auto body = body_json(req);
        const std::string token = text_of(body, "token");
        std::lock_guard lock(mutex_);
        // signed_in is false for an empty or unknown token; the answer is ok either way.
        reply_json(res, {{"ok", true}, {"signed_in", token_ok(token)}});
    });
    post("/ladder/api/c/say", [this](const Req& req, Res& res, int) {
        auto body = body_json(req);
        // A body that is not a JSON object is a bad request; an object without a known token is
        // "auth".
        if (!body.is_object()) return reply_json(res, {{"ok", false}, {"error", "bad request"}});
        auto author = account_of(text_of(body, "token"));
        if (!author) return reply_json(res, {{"ok", false}, {"error", "auth"}});
        // An empty or missing room becomes "all"; the new message is also pushed as a "msg" event
        // to open streams.
        auto msg = add_message(text_of(body, "room").empty() ? "all" : text_of(body, "room"),
                               text_of(body, "text"), *author, text_of(body, "cid"));
        push_event("msg", msg);
        reply_json(res, {{"ok", true}, {"id", msg["id"]}, {"msg", msg}});
    });
    post("/ladder/api/c/me", [this](const Req& req, Res& res, int) {
        auto body = body_json(req);
        const std::string token = text_of(body, "token");
        std::lock_guard lock(mutex_);
        // A valid token always gets the same rating and stats.
        if (!token_ok(token)) return reply_json(res, {{"ok", false}, {"error", "auth"}});
        reply_json(res, {{"ok", true},
                         {"rating", 1500},
                         {"stats", {{"games", 3}, {"wins", 2}, {"losses", 1}}}});
    });
    // The browser's sign-in page: visiting it signs the browser account in for this nonce.
    get("/ladder/api/c/login", [this](const Req& req, Res& res, int) {
        const std::string nonce = req.has_param("nonce") ? req.get_param_value("nonce") : "";
        {
            std::lock_guard lock(mutex_);
            login_nonces_.push_back(nonce);
            // An empty nonce is still logged but gets no claim, and an answer already set by
            // complete_login() or refuse_login() is kept.
            if (!nonce.empty() && claim_answers_.count(nonce) == 0) {
                claim_answers_[nonce] = issue_sign_in(browser_account_);
            }
        }
        res.set_content("<!doctype html><title>Signed in</title>You may close this page.",
                        "text/html");
    });
    get("/ladder/api/c/claim", [this](const Req& req, Res& res, int) {
        const std::string nonce = req.has_param("nonce") ? req.get_param_value("nonce") : "";
        std::lock_guard lock(mutex_);
        auto it = claim_answers_.find(nonce);
        // The claim stays pending until the login page is visited or a test completes or refuses
        // it.
        if (it == claim_answers_.end()) return reply_json(res, {{"ok", false}, {"pending", true}});
        nlohmann::json answer = it->second;
        // Each answer is handed out once; a second claim for the same nonce is pending again.
        claim_answers_.erase(it);
        reply_json(res, answer);
    });
    post("/ladder/api/c/local", [this](const Req& req, Res& res, int) {
        auto body = body_json(req);
        std::lock_guard lock(mutex_);
        // A refusal set by the test answers every call, before any checks.
        if (local_refusal_) return reply_json(res, *local_refusal_);
        if (text_of(body, "steam").empty()) {
            return reply_json(res, {{"ok", false}, {"error", "no steam id"}});
        }
        const std::string given = text_of(body, "token");
        // A known token is echoed back with its account; otherwise a new sign-in is issued for the
        // sent steam id and name.
        if (token_ok(given)) {
            const auto& a = tokens_[given];
            return reply_json(res, {{"ok", true},
                                    {"token", given},
                                    {"steam", a.steam},
                                    {"name", a.name},
                                    {"avatar", a.avatar}});
        }
        reply_json(res, issue_sign_in({text_of(body, "steam"), text_of(body, "name"), ""}));
    });
    post("/ladder/api/c/logout", [this](const Req& req, Res& res, int) {
        auto body = body_json(req);
        const std::string token = text_of(body, "token");
        std::lock_guard lock(mutex_);
        // Every logout is logged, even for an empty or unknown token; erasing an absent token
        // changes nothing.
        logouts_.push_back(token);
        tokens_.erase(token);
        reply_json(res, {{"ok", true}});
    });
    get("/ladder/api/c/stream",
        [this](const Req& req, Res& res, int host) { serve_stream(req, res, host); });
}

}  // namespace tevra::test
