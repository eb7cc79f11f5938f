// The state the room features share across commands and their threads: the generation counters
// of the room join, the live watch and the launcher-room launch (a start and a cancel each move
// one; a thread whose number differs is outdated and ends), the pending room link, the running
// relay measurement, and the feature threads themselves. `App` owns one and stops it first when
// it goes: every feature thread watches its stop token and ends within one read slice or sleep.
// Any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/rooms/room_links.h"
#include "app/runtime/guarded.h"

namespace tevra::app {

class RoomsState {
public:
    RoomsState() = default;
    RoomsState(const RoomsState&) = delete;
    RoomsState& operator=(const RoomsState&) = delete;
    // Asks every feature thread to stop and waits for them.
    ~RoomsState();

    // Room join. The join and cancel counters move together under `join_lock`, so a join thread
    // never sees one without the other.
    std::mutex join_lock;
    std::uint64_t room_join_generation = 0;
    std::uint64_t room_join_cancel_generation = 0;
    std::atomic<std::uint64_t> current_join_room{0};

    std::atomic<std::uint64_t> live_watch_generation{0};
    std::atomic<std::uint64_t> lroom_launch_generation{0};

    // At most one link waits for the page; a newer one replaces it.
    Guarded<std::optional<RoomLink>> pending_room_link;

    // The relay measurement that runs now, shared by every caller that comes meanwhile.
    std::mutex pings_lock;
    std::shared_future<nlohmann::json> running_pings;

    // Starts a feature thread owned by this state; threads that have ended are reaped here.
    void start_thread(std::function<void(std::stop_token)> body);

private:
    struct Running {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex threads_lock_;
    std::list<Running> threads_;
};

}  // namespace tevra::app
