/*
 * Finds the games listening on a named pipe and picks one to talk to. open_game_pipes walks the
 * game process ids and connects to each pid's pipe, retrying only while the pipe reports busy. It
 * keeps a connection only after the game sends a status greeting within the greeting limit.
 * pick_game_pipe filters those by game kind and prefers one at the main menu, and probe_game_pipes
 * reports them as JSON. The remaining helpers read App's play-start and elevated-failure
 * timestamps for the wait logic.
 */
#include "app/rooms/game_pipes.h"

#include <thread>

#include "app/game/game.h"
#include "app/game/game_host.h"
#include "app/runtime/app.h"
#include "base/json_read.h"
#include "core/pipes/game_processes.h"
#include "platform/window_front.h"

namespace tevra::app {
namespace {

using Clock = std::chrono::steady_clock;

// Six connects at most, with five busy waits between them; the last failure does not sleep.
constexpr int kOpenAttempts = 6;
// Each read waits at most this long, so the greeting deadline is rechecked between reads. For
// example, a 1500 ms limit allows about five slices.
constexpr std::chrono::milliseconds kGreetingSlice{300};

std::optional<core::GamePipe> connect_game(App& app, std::string_view base, std::uint32_t pid) {
    auto path = platform::game_pipe_path(base, pid);
    if (!path) return std::nullopt;
    for (int attempt = 1; attempt <= kOpenAttempts; ++attempt) {
        auto [stream, refused] = platform::LocalStream::connect_to_game(*path, pid);
        if (!refused) {
            core::GamePipe pipe;
            pipe.stream = std::move(stream);
            pipe.pid = pid;
            return pipe;
        }
        // Any refusal other than Busy ends the attempts for this pid at once.
        if (*refused != platform::GamePipeRefusal::Busy) return std::nullopt;
        if (attempt < kOpenAttempts) std::this_thread::sleep_for(app.timings().pipe_busy_wait());
    }
    return std::nullopt;
}

}  // namespace

std::vector<GreetedGame> open_game_pipes(App& app, std::string_view base) {
    std::vector<GreetedGame> out;
    for (std::uint32_t pid : core::game_pids(*app.game_host.processes)) {
        auto pipe = connect_game(app, base, pid);
        if (!pipe) continue;
        const auto deadline = Clock::now() + app.timings().pipe_greeting_limit();
        while (Clock::now() < deadline) {
            core::PipeRead read = core::read_pipe_line(*pipe, kGreetingSlice);
            if (read.kind == core::PipeRead::Kind::Broken) break;
            // A quiet slice just loops to recheck the deadline. Lines other than a status event
            // are skipped too, so only "ev": "status" counts as a greeting.
            if (read.kind == core::PipeRead::Kind::Deadline) continue;
            const auto& v = read.value;
            if (base::member(v, "ev") == "status") {
                // A pipe that is broken or never greets before the deadline is not added to out.
                out.push_back(GreetedGame{std::move(*pipe), v});
                break;
            }
        }
    }
    return out;
}

std::optional<GreetedGame> pick_game_pipe(App& app, std::vector<GreetedGame> games,
                                          std::string_view wanted_kind) {
    std::vector<GreetedGame> fitting;
    for (auto& g : games) {
        auto kind = core::game_variant_of_pid(*app.game_host.processes, g.pipe.pid);
        // A game whose kind cannot be read is kept, so it still qualifies.
        if (kind && *kind != wanted_kind) continue;  // closed as it goes
        fitting.push_back(std::move(g));
    }
    if (fitting.empty()) return std::nullopt;
    // Stays 0, the first fitting game, when none reports screen "main".
    std::size_t chosen = 0;
    for (std::size_t i = 0; i < fitting.size(); ++i) {
        const auto& greeting = fitting[i].greeting;
        if (base::member(greeting, "screen") == "main") {
            chosen = i;
            break;
        }
    }
    return std::move(fitting[chosen]);
}

nlohmann::json probe_game_pipes(App& app, std::string_view base, bool with_start_fields) {
    std::vector<GreetedGame> games = open_game_pipes(app, base);
    const auto& processes = *app.game_host.processes;
    // A game that answered counts as running even if is_game_running does not see it.
    bool running = is_game_running(app) || !games.empty();
    nlohmann::json listed = nlohmann::json::array();
    for (const auto& g : games) {
        auto kind = core::game_variant_of_pid(processes, g.pipe.pid);
        listed.push_back({{"pid", g.pipe.pid},
                          {"status", g.greeting},
                          {"kind", kind ? nlohmann::json(*kind) : nlohmann::json(nullptr)}});
    }
    nlohmann::json out{{"running", running}, {"games", listed}};
    if (with_start_fields) {
        std::vector<std::uint32_t> pids = core::game_pids(processes);
        bool young = false;
        auto played = app.play_started_at.copy();
        // young means the game may still be starting. The checks run in order: a recent play
        // start, then the starter alone with no game pid, then any game process younger than the
        // young process age.
        if (played && Clock::now() - *played < app.timings().young_after_play()) {
            young = true;
        } else if (is_game_running(app) && pids.empty()) {
            young = true;  // only the mod's starter runs so far
        } else {
            for (std::uint32_t pid : pids) {
                auto age = processes.age(pid);
                if (age && *age < app.timings().young_process_age()) young = true;
            }
        }
        nlohmann::json running_kind = nullptr;
        if (!pids.empty()) {
            // With several games running, only the first pid's kind is reported.
            if (auto kind = core::game_variant_of_pid(processes, pids.front()))
                running_kind = *kind;
        }
        out["supported"] = true;
        // Reported young only while no game has greeted, since a greeting game is past startup.
        out["young"] = young && games.empty();
        out["running_kind"] = running_kind;
    }
    return out;
}

bool bring_game_to_front(App&, std::uint32_t pid) {
    // The App argument is unused; the pid alone selects the window.
    return platform::bring_process_window_to_front(pid);
}

bool play_started_long_ago(App& app, Clock::time_point since, std::chrono::milliseconds after) {
    auto played = app.play_started_at.copy();
    // Both ends matter: a play start before since belongs to an earlier request, and one within
    // after is too recent to conclude the game is gone.
    return played && *played >= since && Clock::now() - *played > after;
}

bool elevated_start_failed_since(App& app, Clock::time_point since) {
    auto failed = app.elevated_start_failed_at.copy();
    // Only failures at or after since count, so an older failure does not end a new wait.
    return failed && *failed >= since;
}

std::string wanted_kind_of(const std::optional<std::string>& game) {
    // Any other value, including none or a differently cased word, maps to the Tevra kind.
    return std::string(game && *game == "vanilla" ? core::kKindVanilla : core::kKindTevra);
}

}  // namespace tevra::app
