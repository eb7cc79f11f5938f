/*
 * Turns version texts into lists of their digit runs and compares two such lists element by
 * element to decide whether one version is newer.
 */
#include "base/version_numbers.h"

#include <algorithm>
#include <limits>

namespace tevra::base {

std::vector<std::uint64_t> version_numbers(std::string_view text) {
    std::vector<std::uint64_t> out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] < '0' || text[i] > '9') {
            ++i;
            continue;
        }
        std::uint64_t value = 0;
        bool overflow = false;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            auto digit = static_cast<std::uint64_t>(text[i] - '0');
            // The test runs before the multiply; after an overflow the rest of the run is still
            // consumed, then stored as 0.
            if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) overflow = true;
            value = value * 10 + digit;
        }
        out.push_back(overflow ? 0 : value);
    }
    return out;
}

bool version_is_newer(std::string_view candidate, std::string_view own) {
    auto a = version_numbers(candidate);
    auto b = version_numbers(own);
    // Asks whether own's list sorts before candidate's, so equal lists are not newer; "1.10" beats
    // "1.9" because 10 > 9.
    return std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end());
}

}  // namespace tevra::base
