/*
 * Reads the /proc/self/exe link to find the running program's path. An error or an empty result
 * gives none.
 */
#include "platform/own_executable.h"

#include <system_error>

namespace tevra::platform {

std::optional<std::filesystem::path> own_executable_path() {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || p.empty()) return std::nullopt;
    return p;
}

}  // namespace tevra::platform
