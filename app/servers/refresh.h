// The configuration refresh: fetches launcher.json and launcher.json.sig through the ranked
// mirror set, accepts the pair only when the signature checks out and the file reads as a
// configuration, and then makes it the configuration in use (in `App`, in the data folder's cached
// pair, in the learned community hosts and in `last_mirror`). Also the page event `net`, which
// carries the mirror tries of a refresh and of an update job.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/runtime/settings.h"
#include "base/result.h"
#include "core/config/launcher_config.h"

namespace tevra::app {

class App;

// Emits the page event "net" with `line` as a JSON string. Any thread; a failure is ignored.
void emit_net_event(App& app, std::string_view line);
// The log callback of a mirror set: each "try"/"fail" line becomes a `net` event.
std::function<void(const std::string&)> forward_mirror_log(App& app);

struct FetchedLauncherConfig {
    core::LauncherConfig config;
    // launcher.json exactly as served, and the signature text.
    std::string json;
    std::string signature;
    // The base URL of the mirror that served.
    std::string mirror;
};

// Fetches and checks the pair through `mirror_list` of the settings' extra mirror and the given
// configuration (the cached one, or none), reporting the first mirror lost after a failure or
// after a success another mirror had to serve. Errors: the mirror set's Network error,
// "launcher.json signature is invalid — ignoring this mirror's data", or "launcher.json: {reader's
// text}". Blocks on the network; a worker thread.
Result<FetchedLauncherConfig> fetch_launcher_json(
    App& app, const Settings& settings, const std::optional<core::LauncherConfig>& config);

// Replaces "launcher.json" and then "launcher.json.sig" in `folder`, each written beside its
// place and renamed, so that a crash in between leaves a pair whose check fails rather than a
// half-written file. The signature goes last: the cached pair only verifies once both are new.
// A file that already holds exactly these bytes is left as it is.
Status write_cached_launcher_config(const std::filesystem::path& folder, std::string_view json,
                                    std::string_view signature);

// The command `refresh`: fetch, then on success store the new configuration everywhere and empty
// `last_error`, on failure set `last_error` to "offline: {error}" and keep everything else; then
// refresh the download-cost estimates and answer the status report. Refreshes run one at a time,
// so an older fetch never replaces a newer one. Blocks; a worker thread.
nlohmann::json refresh(App& app);

}  // namespace tevra::app
