/*
 * Returns the build-set config public key text with CR LF appended.
 */
#include "app/runtime/builtin_keys.h"

namespace tevra::app {

std::string builtin_config_public_key_text() { return TEVRA_CONFIG_PUBLIC_KEY "\r\n"; }

}  // namespace tevra::app
