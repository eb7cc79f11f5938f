// `App`: the one shared application state of a run, made at start-up and alive until the process
// ends. Every field but the game flag sits behind a lock of its own (see guarded.h): take it, copy
// or change the value, let go; never hold two at once unless an area says so. The game flag is
// atomic. Any thread may use it; the shell is attached before the event loop runs.
//
// The areas' own states are only declared here and reached through accessors (or references
// bound once), so a file of one area does not need every other area's headers: it includes the
// header of the state it uses. They are made, and their stops registered, in app/main/app.cpp.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/runtime/data_folder.h"
#include "app/runtime/endpoints.h"
#include "app/runtime/guarded.h"
#include "app/runtime/settings.h"
#include "app/runtime/shell_port.h"
#include "app/runtime/timings.h"
#include "app/runtime/worker_pool.h"
#include "core/background/job.h"
#include "core/config/launcher_config.h"
#include "core/update/update.h"

namespace tevra::app {

struct CommunityState;
struct DownloadedBytes;
struct GameHost;
class HostLists;
class LanSharing;
struct NettestState;
struct PatchRecordCache;
struct PendingUpdate;
class Reach;
class RoomsState;

class App {
    // The states of the areas held by value (made in app/main/app.cpp); first, so that the
    // references below are bound to it and it outlives everything else.
    struct AreaStates;
    std::unique_ptr<AreaStates> areas_;

public:
    App(Endpoints endpoints, Timings timings);
    App(const App&) = delete;
    App& operator=(const App&) = delete;
    ~App();

    // 1. The newer launcher the feed offered (set by launcher_check, copied by launcher_install;
    // app/update/self_update.h).
    Guarded<std::optional<PendingUpdate>>& pending_update;
    // 2. The cached, verified launcher configuration; none before the first verified one.
    Guarded<std::optional<core::LauncherConfig>> launcher_config;
    // 3. The last update error ("" when none).
    Guarded<std::string> last_error;
    // 4. Download-size estimates per version id.
    Guarded<std::map<std::string, std::uint64_t>> costs;
    // 5. The release news (the elements of news.json, held unchanged).
    Guarded<std::vector<nlohmann::json>> release_news;
    // 6. (The update job's cancel flag is its Job's: `update_job.cancel()`.)
    // 7. The user settings; every change is followed by a save under the same lock.
    Guarded<Settings> user_settings;
    // 8. (Whether an update job runs is the job's own state: `update_running()`.)
    // 9. The game was seen running by the last check.
    std::atomic<bool> game_running_state{false};
    // 10. When `play` last got as far as starting the game; none before the first.
    Guarded<std::optional<std::chrono::steady_clock::time_point>> last_launch;
    // 11. The status report's kept reading of the patch record (app/servers/status_cache.h).
    Guarded<std::optional<PatchRecordCache>>& status_cache;

    // The connection test job and the game network check's busy flag
    // (app/nettest/nettest_state.h).
    NettestState& nettest;

    // Who hears the opened-link event of the URL scheme (see window.h).
    Guarded<std::vector<std::function<void(App&, const std::vector<std::string>&)>>>
        opened_link_listeners;

    // Steam and the process list the game integration looks at; tests replace it before use
    // (app/game/game_host.h).
    GameHost& game_host;

    // When the play command last started the game, and when a start of the game as
    // administrator last did not happen (never on this system); empty before.
    Guarded<std::optional<std::chrono::steady_clock::time_point>> play_started_at;
    Guarded<std::optional<std::chrono::steady_clock::time_point>> elevated_start_failed_at;

    // The stop list. Each part registers how to stop it when it starts; when the App goes it runs
    // the stops in reverse order of start, so a part stops before anything started earlier that
    // it may use. Any thread; never from a stop.
    void stop_on_exit(std::function<void()> stop);
    // A long-lived thread of an area (the game watch, the feeds): asked to stop and joined in
    // its turn.
    void stop_on_exit(std::jthread thread);

    // The room features' counters, pending link and threads.
    RoomsState& rooms() { return *rooms_; }
    // The update job's thread (app/update/update_job.h) and the launcher update's download
    // (app/update/self_update_commands.h); cancelled and joined first when the App goes.
    core::Job<core::UpdateProgress> update_job{"the update job", activity_log()};
    core::Job<DownloadedBytes> launcher_download{"the launcher update's download", activity_log()};
    // An update job runs: its work is under way (an adoption of an unrecorded install counts
    // too). False before its `update_done` event is sent, so a page that heard it may start the
    // next update, play or uninstall at once.
    bool update_running() const { return update_job.working(); }

    // Outside addresses and keys, and the waiting times, fixed for the run.
    const Endpoints& endpoints() const { return endpoints_; }
    const Timings& timings() const { return timings_; }

    // The pool that runs asynchronous commands and other blocking work.
    WorkerPool& workers() { return workers_; }

    // The shell the program runs in. Attached once, before the event loop runs.
    void attach_shell(ShellPort* shell) { shell_ = shell; }
    ShellPort& shell() { return *shell_; }
    bool has_shell() const { return shell_ != nullptr; }

    // Sends a page event through the shell; dropped when no shell is attached (some tests).
    void emit_event(std::string_view name, const nlohmann::json& payload);
    void emit_ordered_event(std::string_view name, const nlohmann::ordered_json& payload);

    // The server rankings (process-wide, behind their own locks) and the mirror and
    // community-service host lists built on them.
    Reach& reach() { return *reach_; }
    HostLists& host_lists() { return *host_lists_; }

    // LAN sharing: the services set-up starts and the peers the update job asks.
    LanSharing& lan() { return *lan_; }

    // The community area's run-long state and its event stream thread.
    CommunityState& community() { return *community_; }

private:
    // Runs the stop list, last registered first.
    void run_stops();

    const Endpoints endpoints_;
    const Timings timings_;
    // Before the worker pool, so that work still on a worker finds it until the pool has joined;
    // its stream thread is stopped by the stop list.
    std::unique_ptr<CommunityState> community_;
    WorkerPool workers_;
    ShellPort* shell_ = nullptr;
    // Made by the constructor and ended by the stop list, in reverse order of their making.
    std::unique_ptr<RoomsState> rooms_;
    std::unique_ptr<Reach> reach_;
    std::unique_ptr<HostLists> host_lists_;
    std::unique_ptr<LanSharing> lan_;
    Guarded<std::vector<std::function<void()>>> stops_;
};

}  // namespace tevra::app
