// What the community area keeps for the whole run, owned by `App`: whether the event stream is
// up, the resume ids of the chat rooms, and the two counters that tell running work that the
// sign-in changed (`account_generation`: the stream reconnects with the new token) or that a
// browser sign-in was superseded (`login_generation`). Also the event stream's thread, stopped
// before the rest of `App` goes.
//
// The flags and counters are atomics; `room_message_ids` has its own lock. Any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "core/community/sse.h"

namespace tevra::app {

struct CommunityState {
    std::atomic<bool> stream_up{false};
    core::RoomMessageIds room_message_ids;
    std::atomic<std::uint64_t> login_generation{0};
    std::atomic<std::uint64_t> account_generation{0};
    // Set when the program ends: waits of this area stop at their next slice.
    std::atomic<bool> closing{false};
    // The event stream's thread (started by the setup hook).
    std::jthread stream_thread;

    ~CommunityState() { stop(); }

    void stop() {
        closing.store(true);
        if (stream_thread.joinable()) {
            stream_thread.request_stop();
            stream_thread.join();
        }
    }
};

}  // namespace tevra::app
