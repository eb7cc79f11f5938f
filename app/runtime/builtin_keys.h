// The release keys built into the program (CMake settings). Tests pass their own keys instead.
#pragma once

#include <string>

namespace tevra::app {

// The key text that verifies launcher.json, the manifests and the relay list: the 44-character
// base64 of the Ed25519 public key followed by CR LF, as it is kept in the program.
std::string builtin_config_public_key_text();

}  // namespace tevra::app
