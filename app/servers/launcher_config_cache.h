// The cached, signed launcher.json pair in the data folder, as the start-up loads it. Main thread
// at start-up; any thread may call it.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/config/launcher_config.h"

namespace tevra::app {

// Reads "launcher.json" (bytes) and "launcher.json.sig" (text, must be valid UTF-8) from
// `data_folder`, verifies the signature with `public_key_text` over the exact bytes, and reads the
// configuration. Any failure (a file missing or unreadable, a signature that fails, JSON that the
// reader refuses) gives no configuration; nothing is logged and no file is changed.
std::optional<core::LauncherConfig> load_cached_launcher_config(
    const std::filesystem::path& data_folder, std::string_view public_key_text);

}  // namespace tevra::app
