// One reachability result of a server base URL: the entry of the server rankings and of the
// rankings saved in the settings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tevra::app {

struct Probe {
    // The base URL exactly as it was measured or reported (trailing "/" and letter case kept).
    std::string base;
    // Answer time in whole milliseconds; empty when the base did not answer.
    std::optional<std::uint32_t> ms;
    // Empty when the base answered; otherwise why not.
    std::string err;

    bool operator==(const Probe&) const = default;
};

}  // namespace tevra::app
