// The waiting times of the launcher (periods, back-offs, time limits), in one value so that tests
// can run the same code with shorter waits. The program uses the constants unscaled; tests make a
// `Timings` with a small `time_scale`. Plain data; any thread.
#pragma once

#include <algorithm>
#include <chrono>

#include "core/nettest/nettest_timings.h"

namespace tevra::app {

struct Timings {
    using ms = std::chrono::milliseconds;

    // 1 in the program; tests use e.g. 0.01.
    double time_scale = 1.0;

    // `base` multiplied by the scale, at least 1 ms when `base` is positive.
    ms scaled(ms base) const;

    // Named waits. Later areas add theirs here in the same style.
    ms game_watch_period() const { return scaled(ms{3000}); }
    ms news_feed_period() const { return scaled(ms{3600 * 1000}); }
    ms usage_ping_first() const { return scaled(ms{30 * 1000}); }
    ms usage_ping_period() const { return scaled(ms{14430 * 1000}); }
    ms reprobe_min_age() const { return scaled(ms{30 * 1000}); }
    ms stream_wake() const { return scaled(ms{250}); }
    // Time limits of one reachability measurement (connecting; the whole request). Never below
    // one second, so a loaded test machine does not turn answers into failures.
    ms reach_connect_timeout() const { return std::max(scaled(ms{4000}), ms{1000}); }
    ms reach_request_timeout() const { return std::max(scaled(ms{8000}), ms{1000}); }

    // Room features (game pipes). The read slices stay as they are: they bound how long a
    // thread may take to notice a cancel, not how long anything waits.
    ms pipe_greeting_limit() const { return std::max(scaled(ms{1500}), ms{1000}); }
    ms pipe_busy_wait() const { return std::max(scaled(ms{300}), ms{20}); }
    ms game_look_period() const { return std::max(scaled(ms{700}), ms{20}); }
    ms join_answer_limit() const { return scaled(ms{180 * 1000}); }
    ms join_after_cancel_limit() const { return scaled(ms{17 * 1000}); }
    ms join_lobby_check_after() const { return scaled(ms{60 * 1000}); }
    ms join_play_gone_after() const { return scaled(ms{45 * 1000}); }
    ms play_gone_after() const { return scaled(ms{60 * 1000}); }
    ms watch_answer_limit() const { return scaled(ms{180 * 1000}); }
    ms launch_answer_limit() const { return scaled(ms{240 * 1000}); }
    ms young_after_play() const { return scaled(ms{120 * 1000}); }
    ms young_process_age() const { return scaled(ms{90 * 1000}); }
    // Community features: time limits of whole requests (never below one second, as above).
    ms request_limit(ms base) const { return std::max(scaled(base), ms{1000}); }
    ms news_list_limit() const { return request_limit(ms{15000}); }
    ms changelog_limit() const { return request_limit(ms{8000}); }
    ms events_limit() const { return request_limit(ms{10000}); }
    ms usage_ping_limit() const { return request_limit(ms{15000}); }
    // The rest after one ping attempt before the next attempt's first wait.
    ms usage_ping_rest() const { return scaled(ms{14400 * 1000}); }
    ms feedback_send_limit() const { return request_limit(ms{60000}); }
    ms feedback_thread_limit() const { return request_limit(ms{20000}); }
    // The log upload sets no overall limit: connecting and each read are bounded instead.
    ms log_upload_connect_limit() const { return request_limit(ms{10000}); }
    ms log_upload_read_limit() const { return request_limit(ms{20000}); }
    ms log_feedback_line_limit() const { return request_limit(ms{20000}); }
    // The system journal's export for the log upload; a slow journal is cut off here.
    ms journal_export_limit() const { return request_limit(ms{15000}); }

    // The community service. Time limits of one call (whole request; connecting), never below
    // one second for the same reason as the measurements'.
    ms community_call_limit(ms base) const { return std::max(scaled(base), ms{1000}); }
    ms community_connect_limit() const { return std::max(scaled(ms{10000}), ms{1000}); }
    // The event stream: the pause before the next attempt after `backoff_step` failures in a row
    // (1, 2, 5, 10, then 30 s) or after a "server full" answer; the largest random addition; the
    // down time after which the watchdog line is logged; the silence that fails a read; how often
    // the route to the host is checked.
    ms stream_backoff(unsigned backoff_step) const;
    ms stream_full_wait() const { return scaled(ms{30000}); }
    ms stream_jitter_span() const { return scaled(ms{2000}); }
    ms stream_watchdog() const { return scaled(ms{30000}); }
    ms stream_read_silence() const { return std::max(scaled(ms{60000}), ms{1000}); }
    ms stream_network_check() const { return scaled(ms{5000}); }
    // The browser sign-in: the pause before each claim and how many claims are made.
    ms claim_poll_interval() const { return scaled(ms{2000}); }
    unsigned claim_poll_count() const { return 150; }
    // Every wait of the relay tests (hello, pings, bursts, connects, barrier, the match).
    core::nettest::NettestTimings nettest() const { return {time_scale}; }
};

}  // namespace tevra::app
