/*
 * Converts JSON numbers that are whole into 64-bit integers. It checks each number form separately
 * (signed integer, unsigned integer, float), each with its own range bounds.
 */
#include "app/rooms/json_numbers.h"

#include <cmath>

namespace tevra::app {
namespace {

// Both bounds are exact powers of two as doubles. The upper bounds are exclusive because 2^63 does
// not fit int64 and 2^64 does not fit uint64, while -2^63 fits.
constexpr double kTwoTo63 = 9223372036854775808.0;
constexpr double kTwoTo64 = 18446744073709551616.0;

bool is_whole(double d) { return std::isfinite(d) && d == std::trunc(d); }

}  // namespace

std::optional<std::int64_t> json_whole_number(const nlohmann::json& v) {
    // is_number_integer is also true for unsigned values, hence the exclusion.
    if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        // An unsigned value above INT64_MAX, such as 2^63, gives none rather than wrapping
        // negative.
        if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // For example, 52176.0 passes, while 1.5, NaN and 1e19 are rejected.
        if (!is_whole(d) || d < -kTwoTo63 || d >= kTwoTo63) return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

std::optional<std::uint64_t> json_lobby_id(const nlohmann::json& v) {
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    if (v.is_number_integer()) {
        const auto i = v.get<std::int64_t>();
        // Negative integers are rejected: -1 gives none instead of wrapping.
        if (i < 0) return std::nullopt;
        return static_cast<std::uint64_t>(i);
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (!is_whole(d) || d < 0 || d >= kTwoTo64) return std::nullopt;
        return static_cast<std::uint64_t>(d);
    }
    return std::nullopt;
}

}  // namespace tevra::app
