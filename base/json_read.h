// Reading single members of JSON values that come from elsewhere: a service's answer, a line the
// game wrote, a record an older launcher stored. Such a value may lack a key or hold another type
// there, so every reader takes a missing key or a value of another type as absent instead of
// throwing. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tevra::base {

// The member `key` of `v` when `v` is an object holding it, else null.
const nlohmann::json& member(const nlohmann::json& v, const char* key);

// The member `key` of `v` when `v` is an object holding it (whatever its type), else `fallback`.
nlohmann::json member_or(const nlohmann::json& v, const char* key, nlohmann::json fallback);

// `v` when it is a string, else "".
std::string text_or_empty(const nlohmann::json& v);

// The string member `key` of `v`; none when absent or not a string.
std::optional<std::string> text_at(const nlohmann::json& v, const char* key);

// An integer that is not negative, whatever way it was stored (a float such as 5.0 is none).
std::optional<std::uint64_t> unsigned_of(const nlohmann::json& v);

// The number member `key` of `v` (or `inner` of its member `outer`) as a double, integers
// converted; none when absent or not a number. Not-finite values pass as they are.
std::optional<double> number_at(const nlohmann::json& v, const char* key);
std::optional<double> number_at(const nlohmann::json& v, const char* outer, const char* inner);

}  // namespace tevra::base
