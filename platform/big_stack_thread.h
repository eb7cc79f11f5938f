// Running one piece of work on a thread of its own with a given stack size, waiting for it. Used
// where work needs a bigger stack than a default thread has. Any thread.
#pragma once

#include <cstddef>
#include <functional>

#include "base/result.h"

namespace tevra::platform {

// Runs `work` on a new thread with a stack of `stack_bytes` and waits for it to end. Fails only
// when the thread cannot be created (then `work` has not run).
Status run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& work);

}  // namespace tevra::platform
