// Clocks. Code that waits or stamps times takes a `Clock&` so tests can move time by hand.
#pragma once

#include <chrono>
#include <cstdint>

namespace tevra::platform {

class Clock {
public:
    virtual ~Clock() = default;
    // Wall-clock time since the Unix epoch; a time before 1970 gives 0.
    virtual std::chrono::nanoseconds since_epoch() const = 0;
    // A monotonic time for measuring intervals.
    virtual std::chrono::steady_clock::time_point steady_now() const = 0;

    std::uint64_t unix_seconds() const {
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::seconds>(since_epoch()).count());
    }
};

// The real clocks of the system.
class SystemClock final : public Clock {
public:
    std::chrono::nanoseconds since_epoch() const override;
    std::chrono::steady_clock::time_point steady_now() const override {
        return std::chrono::steady_clock::now();
    }
};

// The process-wide system clock.
const Clock& system_clock();

}  // namespace tevra::platform
