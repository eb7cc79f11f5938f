/*
 * Runs the community event stream's reconnect loop. `StreamLoop` picks a host from the ranked
 * list, starts a reader thread that fills a shared `Connection`'s channel, and drains that channel
 * on the stream thread, turning lines into page events through the SSE parser. Each connection
 * ends in an `Outcome`, which decides whether to connect again at once, wait with backoff and
 * jitter, or move to another host; `down_` tracks the current down period for the log and the
 * watchdog. The account generation is noted at each attempt, and a change cuts connections and
 * waits short so the next request carries the current token.
 */
#include "app/community/community_stream.h"

#include <memory>
#include <thread>
#include <vector>

#include "app/community/community_client.h"
#include "app/community/community_state.h"
#include "app/runtime/app.h"
#include "app/runtime/data_folder.h"
#include "app/servers/host_lists.h"
#include "app/servers/reach.h"
#include "core/background/thread.h"
#include "core/community/sse.h"
#include "core/community/stream_reader.h"
#include "core/http/url.h"
#include "platform/clock.h"
#include "platform/random.h"
#include "platform/route.h"

namespace tevra::app {
namespace {

using SteadyClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A gap above this on either clock between two checks counts as a clock jump, for example a wake
// from sleep, and the loop then reconnects at once.
constexpr std::chrono::seconds kClockJumpThreshold{15};
// Messages the loop takes from its reader in one pass.
constexpr std::size_t kStreamBatch = 256;

// duration_cast truncates toward zero and a negative duration gives 0, so 4.9 s gives 4 and -2.5 s
// gives 0.
std::uint64_t whole_seconds(SteadyClock::duration d) {
    auto s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
    return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

std::string strip_trailing_slash(std::string base) {
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

void log_line(const std::string& text) { append_log_line(text); }

// One connection attempt as the loop sees it: its channel and the flag that gives it up.
struct Connection {
    core::StreamChannel channel;
    std::atomic<bool> given_up{false};
    std::atomic<bool> finished{false};

    // `given_up` is the flag handed to `core::run_stream_reader`, which is how the reader learns
    // that the loop has abandoned this attempt.
    void give_up() {
        given_up.store(true);
        channel.close();
    }
};

// How one connection ended.
struct Outcome {
    // Built positionally: {text} is a plain end, {text, true, full} is a failure, {text, false,
    // false, true} is an immediate retry, and the fifth field marks stopping.
    std::string reason;
    bool failed = false;     // `Failed`: no answer below 400
    bool full = false;       // the service answered 503
    bool immediate = false;  // clock jump or route change: again at once
    bool stopping = false;   // the program ends
};

class StreamLoop {
public:
    StreamLoop(App& app, std::stop_token stop) : app_(app), stop_(std::move(stop)) {}

    // Clearing `readers_` destroys each jthread, which requests a stop and joins, so the
    // destructor waits until every reader has ended.
    ~StreamLoop() {
        for (auto& c : connections_) c->give_up();
        // The reader threads notice the given-up flag at their next send or progress tick.
        readers_.clear();
    }

    void run() {
        // Without any configured API host, the thread ends without ever connecting.
        if (app_.host_lists().api_host_list().empty()) return;
        reference_ = now_reference();
        // The fields are {since, tries, failure_logged, watchdog_done}. The first "stream up" line
        // therefore reports the time since the loop started.
        down_ = {SteadyClock::now(), 0, false, false};
        while (!stop_.stop_requested()) {
            if (!attempt()) return;
        }
    }

private:
    static ClockReference now_reference() {
        return {platform::system_clock().since_epoch(), SteadyClock::now()};
    }

    // `clocks_jumped` moves the reference to now on every call, so each check measures only the
    // time since the previous check.
    std::optional<std::uint64_t> jumped() {
        return clocks_jumped(reference_, platform::system_clock().since_epoch(),
                             SteadyClock::now());
    }

    void watchdog() {
        if (auto text =
                stream_watchdog_text(down_, SteadyClock::now(), app_.timings().stream_watchdog())) {
            log_line(*text);
        }
    }

    std::uint64_t generation() const { return app_.community().account_generation.load(); }

    // Reader threads that have ended are joined; the others stay owned until they end.
    void reap_readers() {
        for (std::size_t i = 0; i < readers_.size();) {
            if (connections_[i]->finished.load()) {
                readers_[i].join();
                readers_.erase(readers_.begin() + static_cast<std::ptrdiff_t>(i));
                connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
    }

    // One connection attempt and what follows it. False: the thread ends (no host).
    bool attempt() {
        reap_readers();
        // The generation is noted before the token is read. A sign-in change after this point
        // differs from `noted` and ends the attempt or its wait.
        const std::uint64_t noted = generation();
        auto hosts = ranked_community_hosts(app_);
        if (hosts.empty()) return false;
        // Taken modulo the current list, because the list can shrink between attempts: index 3
        // with two hosts picks hosts[1].
        const std::string host = hosts[host_index_ % hosts.size()];

        auto [token, state] = stream_request_state(app_);
        core::StreamRequest request;
        request.host = host;
        // The resume ids of the rooms go in `after`, so the service can start after the last
        // messages already seen.
        request.url = strip_trailing_slash(host) + "/ladder/api/c/stream?after=" +
                      app_.community().room_message_ids.after_text();
        request.headers = {{"Accept", "text/event-stream"}, {"X-State", state}};
        // The token goes only where it may go, and never follows a redirect elsewhere.
        if (!token.empty() && core::token_may_go_to(request.url)) {
            request.headers.emplace_back("X-Token", token);
            // Same-origin redirects are limited to requests that carry the token.
            request.same_origin_redirects = true;
        }
        request.connect_timeout = app_.timings().community_connect_limit();
        request.read_timeout = app_.timings().stream_read_silence();

        auto connection = std::make_shared<Connection>();
        App* app = &app_;
        connections_.push_back(connection);
        // The lambda copies the request and the host, and the shared connection keeps the channel
        // alive, so the reader needs nothing from this stack frame.
        readers_.push_back(core::start_guarded_thread(
            "the stream reader", activity_log(), [request, connection, app, host](std::stop_token) {
                // Finished however the reader ends, so the loop reaps it.
                struct MarkFinished {
                    std::atomic<bool>& finished;
                    ~MarkFinished() { finished.store(true); }
                } mark{connection->finished};
                core::run_stream_reader(request, connection->channel, connection->given_up, [&] {
                    // Runs on the reader thread and demotes the host in the reach ranking.
                    app->reach().mark_host_lost(ReachService::Api, host);
                });
            }));
        // Counts the attempts of this down period; `go_up` reports the count and resets it.
        ++down_.tries;

        std::optional<SteadyClock::time_point> up_since;
        // Blocks until the connection ends. `up_since` is set there when the first event arrives.
        Outcome outcome = receive(*connection, host, noted, up_since);
        connection->give_up();
        // The `while` in `run` sees the stop request and ends the loop.
        if (outcome.stopping) return true;

        if (!up_since) {
            if (outcome.immediate) {
                log_line("stream " + host + ": " + outcome.reason +
                         " before the first event - again at once");
                if (generation() == noted) reference_ = now_reference();
                return true;
            }
            // After a sign-in or sign-out, the loop reconnects at once with the new token, without
            // logging and without backoff.
            if (generation() != noted) return true;
            const std::string failure =
                outcome.failed ? outcome.reason
                               : "answered, but no event came (" + outcome.reason + ")";
            // Only the first failure of a down period is logged.
            if (!down_.failure_logged) {
                down_.failure_logged = true;
                log_line("stream " + host + ": " + failure);
            }
            // A "full" answer keeps the same host and backoff step; `wait_before_next(true)` uses
            // the fixed full-server wait instead.
            if (!outcome.full) {
                auto ranked = ranked_community_hosts(app_);
                // If the failed host still ranks first, the next index picks another host;
                // otherwise index 0 takes the new leader. With [A, B]: A fails and is still first,
                // so index 1 picks B; B fails and A leads, so index 0 picks A again.
                if (!ranked.empty() && ranked.front() == host) {
                    ++host_index_;
                } else {
                    host_index_ = 0;
                }
                ++backoff_step_;
            }
            wait_before_next(outcome.full);
            return true;
        }

        // The stream had been up, so the page is told it is down and a new down period begins now.
        emit_stream_state(app_, false, host);
        const auto now = SteadyClock::now();
        log_line("stream down " + host + ": " + outcome.reason + " (was up " +
                 std::to_string(whole_seconds(now - *up_since)) + " s)");
        down_ = {now, 0, false, false};
        if (generation() != noted) return true;
        if (outcome.immediate) {
            reference_ = now_reference();
            return true;
        }
        // `go_up` reset the backoff step to 0, so the first wait after a drop uses step 0's delay.
        wait_before_next(false);
        return true;
    }

    // Drains the channel in batches of up to `kStreamBatch`. After each batch, including an empty
    // one after `tick` passes, it checks the generation, clock jumps, the local route and the
    // watchdog.
    Outcome receive(Connection& connection, const std::string& host, std::uint64_t noted,
                    std::optional<SteadyClock::time_point>& up_since) {
        core::SseParser parser;
        std::optional<platform::IpAddress> remote;
        std::optional<std::string> local;
        SteadyClock::time_point last_check = SteadyClock::now();
        const auto tick = app_.timings().stream_wake();
        bool refusal_logged = false;
        std::vector<core::StreamMessage> batch;
        for (;;) {
            if (stop_.stop_requested()) return {"", false, false, false, true};
            // A burst is taken in one pass, so the checks below run once per burst, not per line.
            batch.clear();
            auto got = connection.channel.receive_batch(tick, kStreamBatch, batch);
            if (got == core::StreamChannel::Got::Closed) {
                // A channel that closes before an Ended or Failed message means the reader thread
                // has ended.
                return {"the connection's thread ended"};
            }
            for (auto& message : batch) {
                using Kind = core::StreamMessage::Kind;
                switch (message.kind) {
                    case Kind::Resolved:
                        remote = message.address;
                        // Remembers the local address that the route toward the remote uses, so a
                        // later change of route can be detected.
                        local = remote ? platform::local_address_toward(*remote) : std::nullopt;
                        last_check = SteadyClock::now();
                        break;
                    case Kind::Line:
                        if (auto event = parser.feed_line(message.text)) {
                            // Only the first event of a connection marks the stream up.
                            if (!up_since) go_up(host, up_since);
                            emit_community_event(app_, event->name, event->data);
                        } else if (auto refusal = parser.take_refusal();
                                   refusal && !refusal_logged) {
                            // Once per connection: a flood of bad events must not flood the log.
                            refusal_logged = true;
                            log_line("stream " + host + ": " + *refusal);
                        }
                        break;
                    // Ended means the service answered and then closed the stream, which does not
                    // count as a failure.
                    case Kind::Ended: return {message.text};
                    case Kind::Failed: return {message.text, true, message.full};
                }
            }
            if (generation() != noted) return {"signed in / out"};
            if (auto secs = jumped()) {
                return {"wake (the clocks jumped " + std::to_string(*secs) + " s)", false, false,
                        true};
            }
            const auto now = SteadyClock::now();
            // The route is checked at most once per `stream_network_check`, and only after the
            // remote address is known.
            if (remote && now - last_check >= app_.timings().stream_network_check()) {
                last_check = now;
                auto current = platform::local_address_toward(*remote);
                // An address appearing, disappearing or changing all count as a change, because
                // the optionals are compared.
                if (current != local) {
                    return {"network changed (" + local.value_or("none") + " -> " +
                                current.value_or("none") + ")",
                            false, false, true};
                }
            }
            // The watchdog runs only while this connection has not yet delivered an event.
            if (!up_since) watchdog();
        }
    }

    // Logs how long the stream was down and how many tries it took, then starts a fresh down state
    // and resets the backoff.
    void go_up(const std::string& host, std::optional<SteadyClock::time_point>& up_since) {
        const auto now = SteadyClock::now();
        up_since = now;
        // One try gives "1 try" and three give "3 tries".
        log_line("stream up " + host + ": " + std::to_string(whole_seconds(now - down_.since)) +
                 " s after it went down, " + std::to_string(down_.tries) + " tr" +
                 (down_.tries == 1 ? "y" : "ies"));
        down_.tries = 0;
        down_.failure_logged = false;
        down_.watchdog_done = false;
        emit_stream_state(app_, true, host);
        backoff_step_ = 0;
    }

    // Sleeps in slices no longer than `tick`. The wait returns early on a stop, a generation
    // change or a clock jump, and while waiting it still runs the watchdog and reaps ended
    // readers.
    void wait_before_next(bool after_full) {
        auto delay = after_full ? app_.timings().stream_full_wait()
                                : app_.timings().stream_backoff(backoff_step_);
        // A random part so that many launchers do not come back at the same instant.
        auto bytes = platform::random_bytes(2);
        // Two random bytes give r in 0..1999. If fewer bytes come back, r is 0 and there is no
        // jitter.
        unsigned r = bytes.size() == 2 ? (unsigned{bytes[0]} << 8 | bytes[1]) % 2000 : 0;
        // The jitter is span*r/2000, so it stays below the span: a 2000 ms span with r = 1500 adds
        // 1500 ms.
        delay += milliseconds(app_.timings().stream_jitter_span().count() * r / 2000);
        const std::uint64_t noted = generation();
        const auto until = SteadyClock::now() + delay;
        const auto tick = app_.timings().stream_wake();
        while (SteadyClock::now() < until) {
            if (stop_.stop_requested() || generation() != noted) return;
            std::this_thread::sleep_for(
                std::min<SteadyClock::duration>(tick, until - SteadyClock::now()));
            // After a clock jump, `attempt` returns and the next connection starts at once.
            if (jumped()) return;
            watchdog();
            reap_readers();
        }
    }

    App& app_;
    std::stop_token stop_;
    ClockReference reference_;
    StreamDownState down_;
    // Which entry of the ranked list the next attempt takes.
    std::size_t host_index_ = 0;
    unsigned backoff_step_ = 0;
    // Parallel to `readers_`: the same index refers to the same attempt.
    std::vector<std::shared_ptr<Connection>> connections_;
    std::vector<std::jthread> readers_;
};

}  // namespace

// Each clock's elapsed time since the reference is computed, and a clock that went back counts 0.
// The reference is updated whatever the result. With wall 100 s → 160 s and monotonic +2 s, the
// larger is 60 s, so 60 is returned; exactly 15 s returns none.
std::optional<std::uint64_t> clocks_jumped(ClockReference& reference,
                                           std::chrono::nanoseconds wall_now,
                                           std::chrono::steady_clock::time_point monotonic_now) {
    std::chrono::nanoseconds wall =
        wall_now > reference.wall ? wall_now - reference.wall : std::chrono::nanoseconds{0};
    std::chrono::nanoseconds mono = monotonic_now > reference.monotonic
                                        ? std::chrono::duration_cast<std::chrono::nanoseconds>(
                                              monotonic_now - reference.monotonic)
                                        : std::chrono::nanoseconds{0};
    reference = {wall_now, monotonic_now};
    const auto larger = std::max(wall, mono);
    if (larger <= kClockJumpThreshold) return std::nullopt;
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(larger).count());
}

std::optional<std::string> stream_watchdog_text(StreamDownState& state,
                                                std::chrono::steady_clock::time_point now,
                                                std::chrono::milliseconds after) {
    // Nothing is returned when the line was already given in this down period, when `now` is
    // earlier than `since`, or when `after` has not yet passed.
    if (state.watchdog_done || now < state.since || now - state.since < after) return std::nullopt;
    state.watchdog_done = true;
    return std::string(
        "stream: none for 30 s - the window polls the chat and Online until it is back");
}

void emit_stream_state(App& app, bool up, const std::string& host) {
    app.community().stream_up.store(up);
    nlohmann::json payload = {{"up", up}};
    if (up) payload["host"] = host;
    app.emit_event("c_stream", payload);
}

void emit_community_event(App& app, const std::string& name, const nlohmann::json& data) {
    // Only "msg" events update the resume ids; every event reaches the page.
    if (name == "msg") app.community().room_message_ids.note(data);
    app.emit_event("c_ev", {{"e", name}, {"d", data}});
}

std::pair<std::string, std::string> stream_request_state(App& app) {
    // Empty when signed out or when the stored token is unusable, in which case `attempt` sends no
    // "X-Token".
    std::string token = stored_token(app);
    return {std::move(token), app.game_running_state.load() ? "game" : "menu"};
}

void community_stream_thread(App& app, std::stop_token stop) {
    // When `run` returns, the loop's destructor gives up and joins every reader still owned.
    StreamLoop loop(app, std::move(stop));
    loop.run();
}

void start_community_stream(App& app) {
    // `CommunityState::stop` later requests this thread's stop and joins it.
    app.community().stream_thread = core::start_guarded_thread(
        "the community stream", activity_log(),
        [&app](std::stop_token stop) { community_stream_thread(app, std::move(stop)); });
}

}  // namespace tevra::app
