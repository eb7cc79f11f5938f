// The community event stream: one long-lived server-sent event response from a community host,
// read line by line; every event goes to the page as `c_ev` {"e": name, "d": data} and the page is
// told with `c_stream` whether the stream is up. The thread reconnects for the whole run: at once
// after a sign-in or sign-out (so its "X-Token" belongs to the current account), a clock jump
// (the computer woke up) or a change of the local route; otherwise after 1, 2, 5, 10, then 30 s
// (30 s after "server full"), each plus up to 2 s at random, alternating hosts that keep failing.
// The first failure of a down period is logged, and once, 30 s into it, the watchdog line.
//
// `community_stream_thread` runs on a thread of its own (started by the setup hook, stopped
// through its stop token when `App` goes); it starts one reader thread per connection, which it
// owns and joins. The other functions may be called from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace tevra::app {

class App;

void community_stream_thread(App& app, std::stop_token stop);
// Starts the thread into `App::community().stream_thread`.
void start_community_stream(App& app);

// Stores the flag and tells the page: {"up": false} or {"up": true, "host": host}.
void emit_stream_state(App& app, bool up, const std::string& host);
// Notes the resume id of a "msg", then sends `c_ev`.
void emit_community_event(App& app, const std::string& name, const nlohmann::json& data);
// The token (copied under the settings lock) and "game" or "menu".
std::pair<std::string, std::string> stream_request_state(App& app);

// The last clock check: wall time and monotonic time.
struct ClockReference {
    std::chrono::nanoseconds wall{0};
    std::chrono::steady_clock::time_point monotonic;
};
// Whole seconds when more than 15 s passed on either clock since the reference (the larger of
// the two; a wall clock that went back counts 0), else none. The reference becomes `now`.
std::optional<std::uint64_t> clocks_jumped(ClockReference& reference,
                                           std::chrono::nanoseconds wall_now,
                                           std::chrono::steady_clock::time_point monotonic_now);

// Since when the stream is down and what of the down period has been logged.
struct StreamDownState {
    std::chrono::steady_clock::time_point since;
    std::uint32_t tries = 0;
    bool failure_logged = false;
    bool watchdog_done = false;
};
// The watchdog line, once per down period, when `after` has passed since `since`.
std::optional<std::string> stream_watchdog_text(StreamDownState& state,
                                                std::chrono::steady_clock::time_point now,
                                                std::chrono::milliseconds after);

}  // namespace tevra::app
