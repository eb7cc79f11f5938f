// Bringing another program's window to the front. On this system the launcher has no portable
// way to raise a window of another process (the desktop decides focus), so the call answers
// false; callers only log the answer. Any thread.
#pragma once

#include <cstdint>

namespace tevra::platform {

// True when a window of process `pid` was made the foreground window.
bool bring_process_window_to_front(std::uint32_t pid);

}  // namespace tevra::platform
