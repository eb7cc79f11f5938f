// How deep a JSON text nests, found before it is parsed: a parser that recurses (or a copy of a
// deep value) can exhaust the stack on hostile input, so readers of outside JSON refuse deep texts
// first. Pure, any thread.
#pragma once

#include <cstddef>
#include <string_view>

namespace tevra::core {

// The deepest nesting of arrays and objects in `text` (brackets inside strings skipped), counting
// up to `limit` + 1 and stopping there.
std::size_t json_nesting_depth(std::string_view text, std::size_t limit);

}  // namespace tevra::core
