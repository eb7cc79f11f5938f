// The identity of this computer that the community service ties a silent sign-in to: on Linux
// the text of /etc/machine-id. Any thread.
#pragma once

#include <optional>
#include <string>

namespace tevra::platform {

// The machine id trimmed of surrounding white space; none when missing, unreadable or blank.
std::optional<std::string> machine_guid();

}  // namespace tevra::platform
