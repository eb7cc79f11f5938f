// The page commands of the launcher's self-update: `launcher_check` asks the feed for a newer
// launcher and keeps it in `App::pending_update`; `launcher_install` downloads it (emitting the
// page event `launcher_progress` {"done", "total"} for every received piece), checks its
// signature, hands over to the installer and ends the process with 0. Both run on a worker thread.
#pragma once

#include <filesystem>

#include <nlohmann/json.hpp>

#include "app/commands/dispatcher.h"

namespace tevra::app {

class App;

// `launcher_check` for a program that lies in `program_folder`: null for a portable copy (no
// `uninstall` file there; nothing is asked), else {"version", "notes"} of a newer launcher (also
// kept as the pending update), or null when there is none or anything failed.
//
// The feed endpoints: "{base}/tevra/dl/updater.json" for each community-service host in
// reachability order, then the code-hosting service's feed, which is the last of the built-in
// `updater_endpoints`; when that makes fewer than two, the built-in list itself.
nlohmann::json launcher_check(App& app, const std::filesystem::path& program_folder);

// `launcher_install`: refused while the game runs, and with "no launcher update found" before a
// check found one; else the download's, the signature's or the hand-off's error text. On success
// the shell is asked to end the process with 0 and the answer is null.
Answer launcher_install(App& app);

void register_self_update_commands(CommandTable& table);

}  // namespace tevra::app
