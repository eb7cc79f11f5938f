// The launcher's own version, set by the build.
#pragma once

namespace tevra::app {

const char* launcher_version();

}  // namespace tevra::app
