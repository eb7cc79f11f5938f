// Standard base64 (RFC 4648 section 4) as signed inputs use it: a strict decoder that accepts one
// spelling per byte string and an encoder. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tevra::base {

// Decodes `text` exactly: only A-Z a-z 0-9 + /, a length that is a multiple of 4, "=" padding
// only at the very end and only as much as the data needs, and zero bits in the unused low bits
// of the last data character. Anything else (white space included) gives nullopt. An empty text
// decodes to no bytes.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);

// The padded standard encoding of `bytes`.
std::string encode_base64(std::span<const std::uint8_t> bytes);

}  // namespace tevra::base
