/*
 * Supplies SystemClock's wall-clock reading and one shared instance, made on first use.
 */
#include "platform/clock.h"

namespace tevra::platform {

std::chrono::nanoseconds SystemClock::since_epoch() const {
    auto d = std::chrono::system_clock::now().time_since_epoch();
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d);
    // A system clock set before 1970 gives a negative count, which is clamped to 0.
    return ns.count() < 0 ? std::chrono::nanoseconds{0} : ns;
}

const Clock& system_clock() {
    static const SystemClock clock;
    return clock;
}

}  // namespace tevra::platform
