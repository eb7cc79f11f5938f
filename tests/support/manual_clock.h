// A clock for tests: the wall clock is set by hand; the monotonic clock is the real one, so
// measured intervals stay real.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "platform/clock.h"

namespace tevra::test {

class ManualClock final : public platform::Clock {
public:
    explicit ManualClock(std::uint64_t unix_secs = 1'800'000'000) : secs_(unix_secs) {}
    std::chrono::nanoseconds since_epoch() const override {
        return std::chrono::seconds(secs_.load());
    }
    std::chrono::steady_clock::time_point steady_now() const override {
        return std::chrono::steady_clock::now();
    }
    void set(std::uint64_t unix_secs) { secs_.store(unix_secs); }
    void advance(std::uint64_t secs) { secs_.fetch_add(secs); }

private:
    std::atomic<std::uint64_t> secs_;
};

}  // namespace tevra::test
