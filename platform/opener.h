// Hands a folder or a link to the desktop's default program (the file manager for a folder, the
// browser for a web link), as the Windows shell's "open" does. Here that is `xdg-open`, started
// with an argument list (never through a command interpreter) and not waited for: the call only
// reports whether the opener could be started. Any thread.
#pragma once

#include <string>

#include "base/result.h"

namespace tevra::platform {

// Starts `xdg-open target`. A target that is empty, holds a NUL or control character, or begins
// with '-' (it would be read as an option) is refused.
Status open_with_desktop(const std::string& target);

}  // namespace tevra::platform
