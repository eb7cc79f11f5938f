// UTF-8 validation for texts read from files (a .sig file must be valid UTF-8), and encoding of
// one code point. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace tevra::core {

// True when `bytes` is well-formed UTF-8: no overlong forms, no surrogates, nothing above
// U+10FFFF, no cut-off sequence.
bool is_valid_utf8(std::string_view bytes);

// Appends the UTF-8 form of the code point `cp` (at most U+10FFFF) to `out`.
void append_utf8(std::string& out, char32_t cp);

}  // namespace tevra::core
