// Whole numbers as the ladder and the game write them in JSON: an integer, or a number with a
// fraction part of zero (`1.0`, `52176.0`), which is as whole as the integer. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

namespace tevra::app {

// The value as a signed 64-bit whole number; none for anything else (text, a fraction, not
// finite, out of range).
std::optional<std::int64_t> json_whole_number(const nlohmann::json& v);

// A lobby id: a whole number of 0 or more that fits 64 bits unsigned; none for anything else.
std::optional<std::uint64_t> json_lobby_id(const nlohmann::json& v);

}  // namespace tevra::app
