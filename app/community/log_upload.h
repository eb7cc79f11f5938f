// The log upload (`send_logs`): a short summary of the installation (versions, every add-on with
// its state, the game mode, two folder listings), then the sections of the log collection, sent
// as one text to the first community-service host that takes it; then a line about it in the
// player's feedback thread, the records of what was sent (`log_sent.json`), and — only when the
// game is not running, checked again right before — the sent add-on logs emptied and the sent
// crash dumps deleted. A failed upload changes nothing.
//
// Threads: `make_log_request` takes the settings and configuration locks one at a time, only to
// copy; `collect_and_send_logs` blocks (files, network) on a worker and takes no lock but to read
// the game-running flag.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/community/log_collection.h"
#include "app/runtime/settings.h"
#include "base/result.h"
#include "core/config/launcher_config.h"

namespace tevra::app {

class App;

// What the command hands to its worker, taken once at the start.
struct LogRequest {
    std::string who;
    bool with_connection_test = false;
    bool game_running = false;
    std::string uid;
    std::string display_name;
    std::string patch_version;
    std::string patch_channel;
    std::vector<std::string> summary;
    std::optional<std::filesystem::path> game_dir;
};

// The sender name in the upload address: letters, digits, ".", "_" and "-" of `who`, at most
// 32 characters; "anon" when none is left.
std::string clean_sender_name(std::string_view who);

// One line per add-on of the configuration (none cached: no add-on lines), then the game line.
std::vector<std::string> install_summary(const std::optional<core::LauncherConfig>& config,
                                         const Settings& settings,
                                         const std::optional<std::filesystem::path>& game_dir);

// "Tevra Launcher {version} · linux · Tevra {patch} ({channel})\nadd-ons:\n  ...".
std::string log_upload_header(const LogRequest& request);

LogRequest make_log_request(App& app, const std::string& who,
                            const std::optional<std::string>& what);

// Where this machine's logs are, for `request`.
LogPlaces log_places(App& app, const LogRequest& request);

// The worker: "{reference} ({n} files)" or an error text.
Result<std::string> collect_and_send_logs(App& app, const LogRequest& request,
                                          const LogPlaces& places);

}  // namespace tevra::app
