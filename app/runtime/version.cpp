/*
 * Hands out the TEVRA_VERSION text that the build defines.
 */
#include "app/runtime/version.h"

namespace tevra::app {

const char* launcher_version() { return TEVRA_VERSION; }

}  // namespace tevra::app
