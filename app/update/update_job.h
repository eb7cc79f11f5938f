// The update job: brings the mod's files to the version of the player's channel, then the add-ons
// and the vanilla loader in line with the game mode, on App's `update_job` thread, and reports
// to the page with the events `net` (mirror tries), `progress` (at most one per 120 ms, the final
// "done" of each run always) and `update_done` (once per job). Also its page commands
// `start_update` and `cancel_update`; `switch_to` (app/update/channel_commands.cpp) ends in
// `start_update_job` too.
#pragma once

#include <chrono>
#include <string_view>

#include "base/result.h"
#include "core/update/update.h"

namespace tevra::app {

class App;
class CommandTable;

// The guards of a new job, in order: the game runs (its text), "already running", "no connection
// to the update server yet", "game folder not found". When they pass, the job's update thread is
// started and this answers at once. The event-loop thread.
Status start_update_job(App& app, bool repair, bool components_only);

// Decides which progress reports reach the page: a report within 120 ms of the last one sent is
// dropped unless its phase is "done". Starts as if the last report went out a second ago. One
// thread (the update thread).
class ProgressThrottle {
public:
    explicit ProgressThrottle(std::chrono::steady_clock::time_point start);
    bool admit(std::string_view phase, std::chrono::steady_clock::time_point now);

private:
    std::chrono::steady_clock::time_point last_emit_;
};

// Installs `start_update` and `cancel_update`.
void register_update_commands(CommandTable& table);

}  // namespace tevra::app
