// Where the running program's own executable file lies. Any thread.
#pragma once

#include <filesystem>
#include <optional>

namespace tevra::platform {

// The absolute path of the running executable; none when the system cannot tell.
std::optional<std::filesystem::path> own_executable_path();

}  // namespace tevra::platform
