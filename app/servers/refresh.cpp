#include "app/servers/refresh.h"

#include <mutex>

#include "app/game/game.h"
#include "app/runtime/app.h"
#include "app/runtime/data_folder.h"
#include "app/servers/host_lists.h"
#include "app/servers/reach.h"
#include "app/servers/status.h"
#include "core/signing/signature.h"
#include "platform/files.h"

namespace tevra::app {
namespace {

constexpr const char* kConfigFile = "launcher.json";
constexpr const char* kSignatureFile = "launcher.json.sig";

// Refreshes of every App of the process run one after the other.
std::mutex& refresh_mutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

void emit_net_event(App& app, std::string_view line) {
    app.emit_event("net", nlohmann::json(std::string(line)));
}

std::function<void(const std::string&)> forward_mirror_log(App& app) {
    return [&app](const std::string& line) { emit_net_event(app, line); };
}

Result<FetchedLauncherConfig> fetch_launcher_json(
    App& app, const Settings& settings, const std::optional<core::LauncherConfig>& config) {
    core::MirrorSet mirrors =
        app.host_lists().mirror_list(settings.extra_mirror, config ? &*config : nullptr);
    mirrors.log = forward_mirror_log(app);

    auto attempt = [&]() -> Result<FetchedLauncherConfig> {
        auto json = core::mirror_fetch(mirrors, kConfigFile);
        if (!json) return json.error();
        auto signature = core::mirror_fetch(mirrors, kSignatureFile);
        if (!signature) return signature.error();
        if (!core::verify_signature(app.endpoints().config_public_key, *json, *signature)) {
            return Error::other("launcher.json signature is invalid — ignoring this mirror's data");
        }
        auto read = core::read_launcher_config(*json);
        if (!read) return Error::other("launcher.json: " + read.error().message);
        return FetchedLauncherConfig{std::move(read).value(), std::move(json).value(),
                                     std::move(signature).value(),
                                     core::current_mirror_url(mirrors)};
    };
    Result<FetchedLauncherConfig> result = attempt();
    mark_first_mirror_lost(app.reach(), mirrors, result.ok());
    return result;
}

namespace {

// Most refreshes fetch the pair that is already cached. Comparing first spares two synced
// writes (and a new file each) for every such refresh; a file that differs in any byte, or
// cannot be read, is replaced whole as before.
Status replace_unless_identical(const std::filesystem::path& file, std::string_view bytes) {
    const std::optional<platform::FileIdentity> identity = platform::file_identity(file);
    if (identity && identity->size == bytes.size()) {
        if (Result<std::string> held = platform::read_file(file); held && *held == bytes) return {};
    }
    return platform::write_file_atomically(file, bytes);
}

}  // namespace

Status write_cached_launcher_config(const std::filesystem::path& folder, std::string_view json,
                                    std::string_view signature) {
    if (auto st = replace_unless_identical(folder / kConfigFile, json); !st) return st;
    return replace_unless_identical(folder / kSignatureFile, signature);
}

nlohmann::json refresh(App& app) {
    {
        std::lock_guard serial(refresh_mutex());
        Settings settings = app.user_settings.copy();
        std::optional<core::LauncherConfig> config = app.launcher_config.copy();

        auto fetched = fetch_launcher_json(app, settings, config);
        if (!fetched) {
            app.last_error.set("offline: " + fetched.error().message);
        } else {
            remember_last_mirror(app, fetched->mirror);
            log_if_failed(
                "caching launcher.json",
                write_cached_launcher_config(data_dir(), fetched->json, fetched->signature));
            app.host_lists().set_learned_api_hosts(fetched->config.api_hosts);
            app.launcher_config.set(std::move(fetched->config));
            app.last_error.set("");
        }
        // Adopts an unrecorded install and refills the download-cost estimates (`costs`); the
        // answer is the status report even when this step fails.
        try {
            detect_installed_version(app);
        } catch (const std::exception&) {
        }
    }
    return build_launcher_status(app);
}

}  // namespace tevra::app
