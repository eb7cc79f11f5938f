// The waiting times of the relay tests (hello, pings, bursts, TCP connects, the start barrier, the
// simulated match and its silence and end rules) in one value. The program uses the constants as
// they are; tests scale them down with `time_scale` so a whole match runs in a few seconds. The
// protocol's own rates (syncs, pings and ticks inside the match, the transport's timers) are not
// waiting times and stay as they are. Plain data; any thread.
#pragma once

#include <algorithm>
#include <cmath>

namespace tevra::core::nettest {

struct NettestTimings {
    // 1 in the program.
    double time_scale = 1.0;

    // `secs` multiplied by the scale (a scale that is not a positive number counts as 1).
    double scaled(double secs) const {
        double s = std::isfinite(time_scale) && time_scale > 0 ? time_scale : 1.0;
        return secs * s;
    }

    // Opening of the stream test.
    double hello_resend() const { return scaled(0.25); }
    double hello_give_up() const { return scaled(2.0); }
    double tcp_connect_timeout() const { return scaled(3.0); }
    // The match: its length for a requested number of seconds, the hard end after it, and the
    // silence that ends it (counted once `silence_grace` has passed).
    double match_length(double game_secs) const { return scaled(game_secs); }
    double hard_end_after_match() const { return scaled(6.0); }
    double silence_limit() const { return scaled(5.0); }
    double silence_grace() const { return scaled(3.0); }
    // End packets: the wait after each of the attempts.
    double end_packet_wait() const { return scaled(0.25); }
    // Reliable transport: the silence after which a peer gives up.
    double peer_silence_limit() const { return scaled(30.0); }
    // Pings and bursts of the node test and the quick probe.
    double ping_answer_wait() const { return scaled(1.5); }
    double ping_pause() const { return scaled(0.05); }
    double burst_answer_wait() const { return scaled(1.5); }
    // The start barrier of the node threads.
    double barrier_limit() const { return scaled(20.0); }
};

}  // namespace tevra::core::nettest
