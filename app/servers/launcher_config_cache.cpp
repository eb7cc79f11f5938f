/*
 * Loads the cached launcher configuration only when its signature file verifies over the exact
 * stored bytes; the JSON is read only after that.
 */
#include "app/servers/launcher_config_cache.h"

#include "base/utf8.h"
#include "core/signing/signature.h"
#include "platform/files.h"

namespace tevra::app {

std::optional<core::LauncherConfig> load_cached_launcher_config(
    const std::filesystem::path& data_folder, std::string_view public_key_text) {
    auto bytes = platform::read_file(data_folder / "launcher.json");
    if (!bytes) return std::nullopt;
    auto signature = platform::read_file(data_folder / "launcher.json.sig");
    // The signature is handed on as text, so a signature file that is not UTF-8 is refused before
    // verifying.
    if (!signature || !base::is_valid_utf8(*signature)) return std::nullopt;
    if (!core::verify_signature(public_key_text, *bytes, *signature)) return std::nullopt;
    auto config = core::read_launcher_config(*bytes);
    if (!config) return std::nullopt;
    return std::move(config).value();
}

}  // namespace tevra::app
