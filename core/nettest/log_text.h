// Small text helpers for the lines the network checks write into community.log and nettest.log:
// outside texts (relay node names, error texts of peers and libraries) have their control
// characters escaped so that one entry stays one line. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace tevra::core {

// `text` with every byte below 0x20 and 0x7F written as "\n", "\r", "\t" or "\xHH"; every
// other byte (backslashes and UTF-8 included) is kept as it is.
std::string escape_control(std::string_view text);

}  // namespace tevra::core
