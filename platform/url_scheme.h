// Registering the program as the handler of its own URL scheme for the current user: a desktop
// entry in $XDG_DATA_HOME/applications whose MimeType names x-scheme-handler/{scheme}, then
// `xdg-mime default` (started with an argument list, never a shell). Blocks until xdg-mime ends
// (a few hundred milliseconds), at most five seconds: a helper still running then is killed and
// the registration fails. Any thread.
#pragma once

#include <filesystem>
#include <string>

#include "base/result.h"

namespace tevra::platform {

// The Exec value of a desktop entry that runs `program` with one URL: the path quoted as the
// Desktop Entry Specification asks, then "%u". Fails for a path that holds a control character.
Result<std::string> desktop_exec_line(const std::filesystem::path& program);

// Writes "{desktop_id}" (e.g. "tevra-launcher.desktop") naming `program` and `scheme`, and makes
// it the scheme's default handler.
Status register_url_scheme_handler(const std::string& scheme, const std::filesystem::path& program,
                                   const std::string& desktop_id, const std::string& app_name);

}  // namespace tevra::platform
