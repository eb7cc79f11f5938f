/*
 * Runs the live-watch feature. start_live_watch validates the match id and the replay server,
 * bumps a shared generation counter and starts a thread. The thread waits for a game on the
 * live-replay pipe, sends it a watch command, then relays the game's answers as live_watch events.
 * The generation counter in the rooms state is the only link between calls: a newer start or a
 * cancel increments it. Any older thread then stops emitting and, if it still holds a pipe, tells
 * the game to stop. Every step is also written to the log.
 */
#include "app/rooms/live_watch.h"

#include <chrono>

#include "app/rooms/game_pipes.h"
#include "app/rooms/game_wait.h"
#include "app/rooms/rooms_state.h"
#include "app/runtime/app.h"
#include "app/runtime/data_folder.h"
#include "app/servers/host_lists.h"
#include "base/json_read.h"

namespace tevra::app {
namespace {

using Clock = std::chrono::steady_clock;
// Bounds each pipe read, so stop, currency and the answer deadline are rechecked at least this
// often.
constexpr std::chrono::milliseconds kReadSlice{500};

struct WatchJob {
    std::string match;
    std::string base;
    std::chrono::milliseconds waiting_time{0};
    std::string wanted_kind;
    // The value of live_watch_generation when this job started; the job is current only while the
    // two are equal.
    std::uint64_t generation = 0;
};

// The game's command to abandon a watch, sent on cancel, when the job is outdated, and on the
// answer timeout.
const nlohmann::json kStopLine{{"cmd", "stop"}};

bool is_current(App& app, const WatchJob& job) {
    return app.rooms().live_watch_generation.load() == job.generation;
}

void emit_live_watch(App& app, const WatchJob& job, std::string_view word) {
    // Failures are always logged but reach the page only while the job is current.
    append_log_line("live: watch " + job.match + ": " + std::string(word));
    if (is_current(app, job)) {
        app.emit_event("live_watch", {{"ev", "failed"}, {"match", job.match}, {"reason", word}});
    }
}

bool valid_match_id(const std::string& id) {
    // Keeps the id to 1 to 24 ASCII letters, digits, '-' and '_' before it is placed in the game's
    // command.
    if (id.empty() || id.size() > 24) return false;
    for (char c : id) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

void live_watch_thread(App& app, const WatchJob& job, std::stop_token stop) {
    const auto start = Clock::now();
    if (!is_current(app, job)) return;
    GameWait wait;
    wait.base = core::kLiveReplayPipe;
    wait.wanted_kind = job.wanted_kind;
    wait.start = start;
    wait.waiting_time = job.waiting_time;
    wait.play_gone_after = app.timings().play_gone_after();
    // The lambdas capture by reference and are only called inside wait_for_game, while job and app
    // are alive.
    wait.current = [&] { return is_current(app, job); };
    wait.on_waiting = [&] {
        app.emit_event("live_watch", {{"ev", kWaitingGame}, {"match", job.match}});
    };
    GameWaitOutcome found = wait_for_game(app, wait, stop);
    if (!found.game) {
        if (!found.failure.empty()) emit_live_watch(app, job, found.failure);
        return;
    }
    core::GamePipe& pipe = found.game->pipe;
    // The result is ignored: a window that cannot be raised does not stop the watch.
    bring_game_to_front(app, pipe.pid);
    if (stop.stop_requested() || !is_current(app, job)) return;
    nlohmann::json request{{"cmd", "watch"}, {"match", job.match}, {"base", job.base}};
    append_log_line("live: game " + std::to_string(pipe.pid) + ": " + request.dump());
    if (!core::write_pipe_line(pipe, request)) {
        emit_live_watch(app, job, kGameClosed);
        return;
    }
    const auto deadline = Clock::now() + app.timings().watch_answer_limit();
    while (true) {
        if (stop.stop_requested()) return;
        // An outdated job tells the game to stop but emits nothing, since a newer job or a cancel
        // now owns the page.
        if (!is_current(app, job)) {
            core::write_pipe_line(pipe, kStopLine);
            return;
        }
        if (Clock::now() >= deadline) {
            // The game may still be busy with the request: stop it before the page hears that
            // nothing came, so the page and the game agree.
            core::write_pipe_line(pipe, kStopLine);
            emit_live_watch(app, job, kNoAnswer);
            return;
        }
        core::PipeRead read = core::read_pipe_line(pipe, kReadSlice);
        if (read.kind == core::PipeRead::Kind::Deadline) continue;
        if (read.kind == core::PipeRead::Kind::Broken) {
            emit_live_watch(app, job, kGameClosed);
            return;
        }
        const nlohmann::json& line = read.value;
        const std::string ev = base::text_or_empty(base::member(line, "ev"));
        // Status and error lines are skipped. Lines for another match are skipped, but lines
        // without a match field are passed through.
        if (ev == "error" || ev == "status") continue;
        if (auto match = base::text_at(line, "match"); match && *match != job.match) continue;
        append_log_line("live: watch " + job.match + ": " + line.dump());
        if (is_current(app, job)) app.emit_event("live_watch", line);
        // over, failed and playing end the watch. Other events are forwarded, and reading goes on
        // until the deadline.
        if (ev == "over" || ev == "failed" || ev == "playing") return;
    }
}

}  // namespace

Result<std::string> live_watch_base(App& app, const std::optional<std::string>& base) {
    const std::vector<std::string> hosts = app.host_lists().api_host_list();
    // The game is handed the server to fetch from: without one there is nothing to watch.
    if (hosts.empty()) return Error::other("the ladder server is not configured in this build");
    // With two or more hosts the second is the default server, otherwise the only one.
    std::string fallback = hosts.size() >= 2 ? hosts[1] : hosts[0];
    if (!base) return fallback;
    const std::string& b = *base;
    // A base that is not http or https is replaced by the default instead of rejected.
    if (b.rfind("https://", 0) != 0 && b.rfind("http://", 0) != 0) return fallback;
    if (b.size() > 150 || b.find('"') != std::string::npos || b.find('\\') != std::string::npos)
        return Error::other("bad server");
    // The game fetches a replay from this server and runs it: only the community service's own
    // hosts qualify, compared whole (a prefix such as "http://127.0.0.1" would also let
    // "http://127.0.0.1.example" through).
    std::string wanted = b;
    while (!wanted.empty() && wanted.back() == '/') wanted.pop_back();
    for (const auto& host : hosts) {
        std::string h = host;
        while (!h.empty() && h.back() == '/') h.pop_back();
        if (h == wanted) return b;
    }
    return Error::other("bad server");
}

Result<nlohmann::json> start_live_watch(App& app, const std::string& id,
                                        const std::optional<std::string>& game,
                                        const std::optional<std::string>& base,
                                        std::optional<std::uint64_t> wait) {
    if (!valid_match_id(id)) return Error::other("no match");
    auto server = live_watch_base(app, base);
    if (!server) return server.error();
    WatchJob job;
    job.match = id;
    job.base = *server;
    job.wanted_kind = wanted_kind_of(game);
    // Incrementing before the thread starts makes any earlier watch outdated at once.
    job.generation = ++app.rooms().live_watch_generation;
    // Clamped here too, so the logged seconds match the waiting time.
    std::uint64_t seconds = std::min<std::uint64_t>(wait.value_or(0), 300);
    job.waiting_time = waiting_seconds(seconds);
    append_log_line("live: watch " + id + " (" + job.wanted_kind + ") from " + job.base +
                    ", waiting up to " + std::to_string(seconds) + " s for the game");
    app.rooms().start_thread(
        [&app, job](std::stop_token stop) { live_watch_thread(app, job, stop); });
    return nlohmann::json{{"started", true}};
}

nlohmann::json live_watch_cancel(App& app) {
    // A running watch thread sees the change and stops emitting. Then every game serving the pipe
    // is told to stop, whether or not it was the one watching.
    ++app.rooms().live_watch_generation;
    int told = 0;
    for (auto& game : open_game_pipes(app, core::kLiveReplayPipe)) {
        if (core::write_pipe_line(game.pipe, kStopLine)) ++told;
    }
    // told counts the games whose stop line was written, not the games that were watching.
    return nlohmann::json{{"told", told}};
}

}  // namespace tevra::app
