/*
 * Runs the launch thread behind start_lroom_launch and lroom_launch_cancel. Each start raises
 * lroom_launch_generation and copies a LaunchContext into a new thread, which compares that
 * generation through is_current, so a newer start or a cancel makes it quiet. The thread waits for
 * a match-making game with wait_for_game and writes room_order. It then reads the game's lines in
 * half-second slices and relays each event to the page and the ladder through
 * tell_room_game_event, until "failed", "loading", a broken pipe or the answer limit.
 */
#include "app/rooms/lroom_launch.h"

#include <chrono>
#include <cmath>

#include "app/rooms/game_pipes.h"
#include "app/rooms/game_wait.h"
#include "app/rooms/json_numbers.h"
#include "app/rooms/ladder_calls.h"
#include "app/rooms/rooms_state.h"
#include "app/runtime/app.h"
#include "app/runtime/data_folder.h"
#include "base/json_read.h"
#include "base/log_text.h"

namespace tevra::app {
namespace {

using Clock = std::chrono::steady_clock;
// How long one pipe read blocks; the stop token, the deadline and the generation are checked at
// least this often.
constexpr std::chrono::milliseconds kReadSlice{500};

// Everything one launch thread needs, copied into it; token is filled in on the thread, ticket is
// the start ticket as given.
struct LaunchContext {
    std::string token;
    std::string room;
    std::uint64_t generation = 0;
    std::chrono::milliseconds waiting_time{0};
    nlohmann::json ticket;
};

std::optional<std::int64_t> field_number(const nlohmann::json& obj, const char* key) {
    return json_whole_number(base::member(obj, key));
}

bool is_current(App& app, const LaunchContext& c) {
    return app.rooms().lroom_launch_generation.load() == c.generation;
}

nlohmann::json cancel_order(const std::string& room) { return {{"cmd", "cancel"}, {"room", room}}; }

// An outdated launch stays silent on both channels. The page gets the event whole, the ladder only
// its ev and reason; a failed ladder call is logged and otherwise ignored.
void tell_room_game_event(App& app, const LaunchContext& c, const nlohmann::json& event) {
    if (!is_current(app, c)) return;
    app.emit_event("lroom_game", event);
    auto told =
        lroom_call(app, c.token, "game",
                   {{"ev", base::member(event, "ev")}, {"reason", base::member(event, "reason")}});
    if (!told)
        append_log_line("lroom " + c.room + ": telling the room failed: " + told.error().message);
}

// The reason goes to the log and as the event's reason; the text is always sent empty.
void report_lroom_failure(App& app, const LaunchContext& c, std::string_view reason) {
    append_log_line("lroom " + c.room + ": " + std::string(reason));
    tell_room_game_event(app, c,
                         {{"ev", "failed"}, {"room", c.room}, {"reason", reason}, {"text", ""}});
}

void lroom_launch_thread(App& app, const LaunchContext& c, std::stop_token stop) {
    const auto start = Clock::now();
    if (!is_current(app, c)) return;
    const nlohmann::json& ticket = c.ticket;
    GameWait wait;
    wait.base = core::kMatchFindPipe;
    wait.wanted_kind = wanted_kind_of(base::text_at(ticket, "game"));
    wait.start = start;
    wait.waiting_time = c.waiting_time;
    wait.play_gone_after = app.timings().play_gone_after();
    wait.current = [&] { return is_current(app, c); };
    wait.on_waiting = [&] {
        tell_room_game_event(app, c, {{"ev", kWaitingGame}, {"room", c.room}});
    };
    // A failed wait with an empty failure ends the thread without a word.
    GameWaitOutcome found = wait_for_game(app, wait, stop);
    if (!found.game) {
        if (!found.failure.empty()) report_lroom_failure(app, c, found.failure);
        return;
    }
    core::GamePipe& pipe = found.game->pipe;
    bring_game_to_front(app, pipe.pid);
    if (stop.stop_requested() || !is_current(app, c)) return;
    // Whole seconds since the thread began, so room_order can shorten the ticket's ttl by the time
    // already spent waiting.
    auto since = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count();
    nlohmann::json order = room_order(ticket, c.room, since);
    append_log_line("lroom " + c.room + ": game " + std::to_string(pipe.pid) + ": " + order.dump());
    if (!core::write_pipe_line(pipe, order)) {
        report_lroom_failure(app, c, kGameClosed);
        return;
    }
    const auto deadline = Clock::now() + app.timings().launch_answer_limit();
    while (true) {
        if (stop.stop_requested()) return;
        if (Clock::now() >= deadline) {
            // The game may still be searching: call its start off before the room hears that
            // nothing came, so it does not join a match the others have given up.
            core::write_pipe_line(pipe, cancel_order(c.room));
            report_lroom_failure(app, c, kNoAnswer);
            return;
        }
        core::PipeRead read = core::read_pipe_line(pipe, kReadSlice);
        if (read.kind == core::PipeRead::Kind::Broken) {
            report_lroom_failure(app, c, kGameClosed);
            return;
        }
        if (read.kind == core::PipeRead::Kind::Line) {
            const nlohmann::json& line = read.value;
            const std::string ev = base::text_or_empty(base::member(line, "ev"));
            const auto room = base::text_at(line, "room");
            const bool other_room = room && *room != c.room;
            // Status and error lines and lines for another room are skipped; a line without a room
            // counts as this room's. "failed" and "loading" end the relay: either the start failed
            // or the game took the match.
            if (ev != "status" && ev != "error" && !other_room) {
                append_log_line("lroom " + c.room + ": " + line.dump());
                tell_room_game_event(app, c, line);
                if (ev == "failed" || ev == "loading") return;
            }
        }
        // Checked after every read, also after one that timed out: an outdated launch withdraws
        // the game's start but tells nobody.
        if (!is_current(app, c)) {
            core::write_pipe_line(pipe, cancel_order(c.room));
            return;
        }
    }
}

}  // namespace

// Only lower-case ASCII letters and digits pass, so the id can go into log lines and orders as it
// is; "Room1" or "" give none.
std::optional<std::string> ticket_room(const nlohmann::json& ticket) {
    auto found = base::text_at(ticket, "room");
    if (!found) return std::nullopt;
    std::string room = std::move(*found);
    if (room.empty() || room.size() > 20) return std::nullopt;
    for (char ch : room) {
        if (!((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9'))) return std::nullopt;
    }
    return room;
}

nlohmann::json room_order(const nlohmann::json& ticket, const std::string& room,
                          std::int64_t seconds_since_start) {
    // Missing fields fall back: mode to "1v1", race (read from race_ui) and hero to -1. The four
    // opts keys are copied only when they are whole numbers.
    nlohmann::json order{{"cmd", "room"}, {"room", room}};
    order["mode"] = base::text_at(ticket, "mode").value_or("1v1");
    order["race"] = field_number(ticket, "race_ui").value_or(-1);
    order["hero"] = field_number(ticket, "hero").value_or(-1);
    const nlohmann::json& opts = base::member(ticket, "opts");
    if (opts.is_object()) {
        for (const char* key : {"win", "vptk", "sloc", "rsst"}) {
            if (auto v = field_number(opts, key)) order[key] = *v;
        }
    }
    // The ttl left is floored at 5 seconds: ttl 30 after 10 s gives 20, after 27 s gives 3 and so
    // 5, after 40 s gives 0 and so 5. A missing or non-positive ttl leaves the order without one.
    if (auto ttl = field_number(ticket, "ttl"); ttl && *ttl > 0) {
        std::int64_t left = std::max<std::int64_t>(*ttl - seconds_since_start, 0);
        order["ttl"] = left < 6 ? 5 : left;
    }
    return order;
}

Result<nlohmann::json> start_lroom_launch(App& app, const nlohmann::json& ticket,
                                          std::optional<std::uint64_t> wait) {
    auto room = ticket_room(ticket);
    if (!room) return Error::other("no room");
    LaunchContext c;
    c.room = *room;
    c.ticket = ticket;
    // Raising the counter first makes every earlier launch thread outdated before this one starts.
    c.generation = ++app.rooms().lroom_launch_generation;
    auto ttl = field_number(ticket, "ttl");
    // The wait is bounded by the ticket's ttl when that is 1 to 299, else by 300; with no wait
    // asked it is 0. Example: ttl 60 and wait 120 give 60, while ttl 0 and wait 500 give 300.
    std::uint64_t ttl_wait =
        ttl && *ttl >= 1 && *ttl <= 299 ? static_cast<std::uint64_t>(*ttl) : 300;
    std::uint64_t seconds = wait ? std::min(ttl_wait, *wait) : 0;
    c.waiting_time = std::chrono::seconds(seconds);
    append_log_line("lroom " + c.room + ": launch " + base::member(ticket, "mode").dump() +
                    " (race " + base::member(ticket, "race").dump() + " hero " +
                    base::member(ticket, "hero").dump() + "), waiting up to " +
                    std::to_string(seconds) + " s for the game");
    // The context is copied into the thread; mutable lets the thread store the token it reads
    // there.
    app.rooms().start_thread([&app, c](std::stop_token stop) mutable {
        c.token = community_token(app);
        lroom_launch_thread(app, c, stop);
    });
    return nlohmann::json{{"started", true}};
}

nlohmann::json lroom_launch_cancel(App& app, const std::string& room) {
    // Outdating the running launch first means that thread tells the room nothing more and only
    // sends its own cancel order.
    ++app.rooms().lroom_launch_generation;
    int told = 0;
    // Every game open on the match-making pipe gets the cancel order, whichever launch it serves;
    // told counts only the writes that succeeded.
    for (auto& game : open_game_pipes(app, core::kMatchFindPipe)) {
        if (core::write_pipe_line(game.pipe, cancel_order(room))) ++told;
    }
    // The room comes from the page, unchecked: one log entry stays one line.
    append_log_line("lroom " + base::escape_control(room) + ": launch cancelled (" +
                    std::to_string(told) + " game(s) told)");
    return nlohmann::json{{"told", told}};
}

}  // namespace tevra::app
