/*
 * Scales the named base waits for tests; a scale that is not finite or not positive counts as 1,
 * and a positive wait never rounds down to 0.
 */
#include "app/runtime/timings.h"

#include <cmath>

namespace tevra::app {

Timings::ms Timings::scaled(ms base) const {
    if (base.count() <= 0) return base;
    double scale = std::isfinite(time_scale) && time_scale > 0 ? time_scale : 1.0;
    auto count = static_cast<long long>(std::llround(static_cast<double>(base.count()) * scale));
    return ms{count < 1 ? 1 : count};
}

Timings::ms Timings::stream_backoff(unsigned backoff_step) const {
    static constexpr long long kSeconds[] = {1, 2, 5, 10, 30};
    // Steps past 4 stay at 30 s; step 2 with a scale of 0.01 gives 50 ms.
    return scaled(ms{1000 * kSeconds[backoff_step < 4 ? backoff_step : 4]});
}

}  // namespace tevra::app
