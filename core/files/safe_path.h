// Joining relative paths that come from outside (manifests, install records, configuration
// texts, version ids) onto a base folder without ever leaving it. Pure; any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace tevra::core {

// True for a '/'-separated relative path whose every part is non-empty, not "." or "..", and
// holds no NUL, '\' or ':' (so no drive letter and no Windows separator either).
bool is_safe_relative_path(std::string_view path);

// `base` with the parts of `path` appended one by one, or nothing when the path is not safe.
std::optional<std::filesystem::path> join_relative(const std::filesystem::path& base,
                                                   std::string_view path);

}  // namespace tevra::core
