// Reading single values from the JSON records of the network checks (reports, stored history,
// the game network check's results). A record may come from an older launcher or from a file on
// disk, so every reader takes a missing key or a value of another type as absent instead of
// throwing. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tevra::core {

// The member `key` of `v` when `v` is an object holding it, else null.
const nlohmann::json& member(const nlohmann::json& v, const char* key);

// `v` when it is a string, else "".
std::string text_or_empty(const nlohmann::json& v);

// An integer that is not negative, whatever way it was stored.
std::optional<std::uint64_t> unsigned_of(const nlohmann::json& v);

// The number member `key` of `v` (or `inner` of its member `outer`) as a double, integers
// converted; none when absent or not a number. Not-finite values pass as they are.
std::optional<double> number_at(const nlohmann::json& v, const char* key);
std::optional<double> number_at(const nlohmann::json& v, const char* outer, const char* inner);

}  // namespace tevra::core
