// Version texts read as lists of numbers, for comparing the launcher's own version with one the
// configuration announces. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace tevra::base {

// Every maximal run of ASCII digits, in order, as a decimal number (a run too large for 64 bits
// gives 0); every other character only separates runs. "1.4.27-rc2" gives 1, 4, 27, 2.
std::vector<std::uint64_t> version_numbers(std::string_view text);

// True when `candidate`'s numbers are greater than `own`'s: the first differing pair decides;
// when one list is a prefix of the other, the longer one is greater.
bool version_is_newer(std::string_view candidate, std::string_view own);

}  // namespace tevra::base
