// Reaping started programs that may outlive the call that started them: a detached thread waits
// for the child so it never lingers as a zombie. Any thread.
#pragma once

#include <sys/types.h>

namespace tevra::platform {

void reap_in_background(pid_t pid);

}  // namespace tevra::platform
