// Bytes written as lowercase hexadecimal text, two digits a byte: digests, random ids and secrets,
// the heads of files in logs. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tevra::base {

std::string lower_hex(std::span<const std::uint8_t> bytes);
// The bytes of `bytes` (not its characters' code points).
std::string lower_hex(std::string_view bytes);

}  // namespace tevra::base
