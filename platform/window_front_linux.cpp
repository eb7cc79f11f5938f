#include "platform/window_front.h"

namespace tevra::platform {

bool bring_process_window_to_front(std::uint32_t) {
    // Window managers refuse focus changes asked by other programs, and the game runs under
    // Wine with its own windows: there is nothing reliable to ask, so nothing is tried.
    return false;
}

}  // namespace tevra::platform
