// The per-user folders of the desktop (XDG base and user directories). Every lookup reads the
// environment afresh, so tests can point HOME and the XDG variables elsewhere. Any thread, as long
// as nobody changes the environment at the same time.
#pragma once

#include <filesystem>
#include <optional>

#include "base/result.h"

namespace tevra::platform {

// The user's home folder: $HOME when it is an absolute path, else the password database's entry.
std::optional<std::filesystem::path> home_dir();

// Where per-user data lives: $XDG_DATA_HOME when absolute, else ~/.local/share.
std::optional<std::filesystem::path> data_home();

// The user's documents folder: XDG_DOCUMENTS_DIR of $XDG_CONFIG_HOME/user-dirs.dirs (default
// ~/.config/user-dirs.dirs), else ~/Documents. The folder need not exist.
std::optional<std::filesystem::path> documents_dir();

// $XDG_RUNTIME_DIR when it is set to an absolute path.
std::optional<std::filesystem::path> runtime_dir();

// A folder of this user's own in the temporary-files folder ($TMPDIR when absolute, else /tmp),
// created with mode 0700. Refused when the name is taken by anything but a folder owned by this
// user, so files are never put where another user can read or replace them.
Result<std::filesystem::path> private_temp_dir();

}  // namespace tevra::platform
