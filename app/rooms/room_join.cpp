/*
 * Runs the join thread behind start_room_join and room_join_cancel. Two counters under join_lock
 * decide a thread's standing: room_join_generation rises with each start and each cancel, and
 * room_join_cancel_generation records the generation a cancel produced. A thread exactly one
 * generation behind a cancel sends that cancel on its own connection and keeps listening briefly
 * for a late "in_lobby"; any other newer generation ends it silently. Before sending, it waits for
 * a room-join game and, after a long wait, checks that the lobby is still listed.
 */
#include "app/rooms/room_join.h"

#include <chrono>
#include <cmath>

#include "app/rooms/game_pipes.h"
#include "app/rooms/game_wait.h"
#include "app/rooms/json_numbers.h"
#include "app/rooms/ladder_calls.h"
#include "app/rooms/room_links.h"
#include "app/rooms/rooms_state.h"
#include "app/runtime/app.h"
#include "app/runtime/data_folder.h"
#include "base/json_read.h"

namespace tevra::app {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kReadSlice{500};

// The join as started: id is the lobby, name is already cleaned, and generation is the value this
// start set.
struct JoinJob {
    std::uint64_t id = 0;
    std::string name;
    std::chrono::milliseconds waiting_time{0};
    std::string wanted_kind;
    bool leave = false;
    std::uint64_t generation = 0;
};

// Both counters are read under one lock, so a cancel, which writes both at once, is seen whole or
// not at all.
std::pair<std::uint64_t, std::uint64_t> join_generations(RoomsState& rooms) {
    std::lock_guard<std::mutex> g(rooms.join_lock);
    return {rooms.room_join_generation, rooms.room_join_cancel_generation};
}

bool is_current(App& app, const JoinJob& job) {
    return join_generations(app.rooms()).first == job.generation;
}

// The room is added only when one is recorded (0 means none). It names the lobby of the latest
// start, which may be newer than the calling thread's.
nlohmann::json cancel_line(App& app) {
    nlohmann::json line{{"cmd", "cancel"}};
    if (std::uint64_t room = app.rooms().current_join_room.load()) line["room"] = room;
    return line;
}

std::string prefix(const JoinJob& job) {
    return "rooms: join room " + std::to_string(job.id) + ": ";
}

// Always logged, but told to the page only while the join is current.
void emit_room_join(App& app, const JoinJob& job, std::string_view word) {
    append_log_line(prefix(job) + std::string(word));
    if (is_current(app, job)) {
        app.emit_event("room_join",
                       {{"ev", "failed"}, {"room", job.id}, {"reason", word}, {"text", ""}});
    }
}

// A whole number of 0 or more in `room` that names another lobby. A game may write its lobby
// ids with a fraction part (52176.0); such a number is as whole as 52176.
bool names_other_lobby(const nlohmann::json& line, std::uint64_t id) {
    // A line without a room, or whose room is not read as a lobby id, counts as this lobby's.
    if (!line.contains("room")) return false;
    const auto& room = line["room"];
    // A whole float beyond 64 bits names a lobby too, just never this one.
    if (room.is_number_float() && room.get<double>() >= 18446744073709551616.0) return true;
    const auto named = json_lobby_id(room);
    return named && *named != id;
}

void room_join_thread(App& app, const JoinJob& job, std::stop_token stop) {
    const auto start = Clock::now();
    if (!is_current(app, job)) return;

    GameWait wait;
    wait.base = core::kRoomJoinPipe;
    wait.wanted_kind = job.wanted_kind;
    wait.start = start;
    wait.waiting_time = job.waiting_time;
    wait.play_gone_after = app.timings().join_play_gone_after();
    wait.current = [&] { return is_current(app, job); };
    wait.on_waiting = [&] {
        app.emit_event("room_join", {{"ev", kWaitingGame}, {"room", job.id}});
    };
    GameWaitOutcome found = wait_for_game(app, wait, stop);
    if (!found.game) {
        if (!found.failure.empty()) emit_room_join(app, job, found.failure);
        return;
    }
    GreetedGame& game = *found.game;

    // A game that took long to come up may find its lobby gone: do not walk it into nothing.
    auto waited = Clock::now() - start;
    // Only a definite false from lobby_listed stops the join; an unknown answer lets it go ahead.
    if (waited > app.timings().join_lobby_check_after()) {
        if (lobby_listed(app, job.id) == false) {
            append_log_line(
                prefix(job) + "the game came " +
                std::to_string(std::chrono::duration_cast<std::chrono::seconds>(waited).count()) +
                " s after the Join and the lobby is gone - not sent");
            emit_room_join(app, job, "closed");
            return;
        }
    }

    bool front = bring_game_to_front(app, game.pipe.pid);
    append_log_line(prefix(job) + "game " + std::to_string(game.pipe.pid) + " over its pipe" +
                    (front ? ", brought to the front" : ""));
    if (stop.stop_requested() || !is_current(app, job)) {
        append_log_line(prefix(job) + "cancelled before it was sent");
        return;
    }
    nlohmann::json request{{"cmd", "join"}, {"room", job.id}, {"name", job.name}};
    if (job.leave) request["leave"] = true;
    if (!core::write_pipe_line(game.pipe, request)) {
        emit_room_join(app, job, kGameClosed);
        return;
    }

    // Two limits apply: join_deadline while the join is live, and after_cancel_deadline, set
    // afresh each time the thread enters the after-cancel state.
    const auto join_deadline = Clock::now() + app.timings().join_answer_limit();
    bool after_cancel = false;
    Clock::time_point after_cancel_deadline;
    auto enter_after_cancel = [&] {
        after_cancel = true;
        after_cancel_deadline = Clock::now() + app.timings().join_after_cancel_limit();
    };
    while (true) {
        if (stop.stop_requested()) return;
        auto [generation, cancel_generation] = join_generations(app.rooms());
        if (generation != job.generation) {
            // Example: the join ran at 7. A cancel makes both counters 8, so this thread sends its
            // cancel; a newer start, giving 9, or a start without a cancel, giving 8 with a
            // different cancel counter, ends it at once.
            if (generation != job.generation + 1 || cancel_generation != generation) return;
            if (!after_cancel) {
                // The game may serve one client at a time, which refuses the cancel command's own
                // connection: tell it here, on the connection it listens to.
                core::write_pipe_line(game.pipe, cancel_line(app));
                enter_after_cancel();
            }
        }
        // After a cancel no time-out is reported; the thread just stops listening.
        if (after_cancel) {
            if (Clock::now() >= after_cancel_deadline) return;
        } else if (Clock::now() >= join_deadline) {
            emit_room_join(app, job, kNoAnswer);
            return;
        }
        core::PipeRead read = core::read_pipe_line(game.pipe, kReadSlice);
        // A read that timed out goes back to the counter and deadline checks.
        if (read.kind == core::PipeRead::Kind::Deadline) continue;
        if (read.kind == core::PipeRead::Kind::Broken) {
            if (!after_cancel) emit_room_join(app, job, kGameClosed);
            return;
        }
        nlohmann::json line = std::move(read.value);
        if (!line.is_object()) continue;
        const std::string ev = base::text_or_empty(base::member(line, "ev"));
        if (ev == "status") continue;
        if (names_other_lobby(line, job.id)) continue;
        // The game's pid is added to every line that is logged or told.
        line["pid"] = game.pipe.pid;
        append_log_line(prefix(job) + line.dump());
        // In the after-cancel state only "in_lobby" is told; other lines are logged and dropped.
        if (after_cancel) {
            if (ev == "in_lobby") {
                // A late success is told even after a cancel: the player is in the lobby.
                app.emit_event("room_join", line);
                return;
            }
            continue;
        }
        if (is_current(app, job)) app.emit_event("room_join", line);
        if (ev == "in_lobby") return;
        if (ev == "failed") {
            const std::string reason = base::text_or_empty(base::member(line, "reason"));
            // A failure for "cancelled" or "timeout" does not end the thread: it waits in the
            // after-cancel state in case the game still reports "in_lobby". Any other failure ends
            // it, already told.
            if (reason == "cancelled" || reason == "timeout") {
                enter_after_cancel();
                continue;
            }
            return;
        }
    }
}

}  // namespace

Result<nlohmann::json> start_room_join(App& app, std::uint64_t id, const std::string& name,
                                       std::optional<std::uint64_t> wait, bool leave,
                                       const std::optional<std::string>& game) {
    if (id == 0) return Error::other("no room id");
    JoinJob job;
    job.id = id;
    job.name = clean_room_name(name);
    job.wanted_kind = wanted_kind_of(game);
    job.leave = leave;
    // The wait is capped at 300 seconds; no wait asked gives 0.
    std::uint64_t seconds = std::min<std::uint64_t>(wait.value_or(0), 300);
    job.waiting_time = waiting_seconds(seconds);
    {
        // Raising the generation and recording the lobby under one lock keeps the counters and
        // cancel_line's room in step for a cancel that comes meanwhile.
        std::lock_guard<std::mutex> g(app.rooms().join_lock);
        job.generation = ++app.rooms().room_join_generation;
        app.rooms().current_join_room.store(id);
    }
    append_log_line("rooms: join room " + std::to_string(id) + " (" + job.name + ", " +
                    job.wanted_kind + ")" + (leave ? ", leaving the current lobby" : "") +
                    ", waiting up to " + std::to_string(seconds) + " s for the game");
    app.rooms().start_thread(
        [&app, job](std::stop_token stop) { room_join_thread(app, job, stop); });
    return nlohmann::json{{"started", true}};
}

nlohmann::json room_join_cancel(App& app) {
    std::uint64_t room;
    {
        std::lock_guard<std::mutex> g(app.rooms().join_lock);
        // The cancel counter takes the new generation, which tells the running thread that the
        // rise came from a cancel and not from a newer join.
        app.rooms().room_join_cancel_generation = ++app.rooms().room_join_generation;
        room = app.rooms().current_join_room.load();
    }
    nlohmann::json line = cancel_line(app);
    int told = 0;
    // Every game on the room-join pipe gets the line here, besides the one the join thread tells
    // on its own connection.
    for (auto& game : open_game_pipes(app, core::kRoomJoinPipe)) {
        if (core::write_pipe_line(game.pipe, line)) ++told;
    }
    append_log_line("rooms: join of room " + std::to_string(room) + " cancelled (" +
                    std::to_string(told) + " game(s) told)");
    return nlohmann::json{{"told", told}};
}

}  // namespace tevra::app
