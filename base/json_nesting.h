// How deep a JSON text nests, found before it is parsed: a parser that recurses (or a copy of a
// deep value) can exhaust the stack on hostile input, so readers of outside JSON refuse deep texts
// first. Pure, any thread.
#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace tevra::base {

// The deepest nesting of arrays and objects in `text` (brackets inside strings skipped), counting
// up to `limit` + 1 and stopping there.
std::size_t json_nesting_depth(std::string_view text, std::size_t limit);

// The deepest nesting an answer, event or file from outside may have. What the services really
// send nests a handful of levels.
inline constexpr std::size_t kMaxOutsideJsonDepth = 64;

// The one reader of JSON that comes from outside (every service answer, stream event and file a
// peer wrote): the depth is checked before parsing. Fails with "nested deeper than 64 levels" or
// "not JSON" (the parser's own text is not shown: a player cannot act on it); the caller says
// whose answer it was.
Result<nlohmann::json> parse_outside_json(std::string_view text);

}  // namespace tevra::base
