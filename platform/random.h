// The operating system's random source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tevra::platform {

// Fills `out` with `size` bytes from the system's random source (blocks only until it is seeded).
std::vector<std::uint8_t> random_bytes(std::size_t size);

}  // namespace tevra::platform
