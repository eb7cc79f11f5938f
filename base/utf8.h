// UTF-8, read one way: `decode_utf8` reads one character (well-formed sequences only: no
// overlong forms, no surrogates, nothing above U+10FFFF, no cut-off sequence), and every check,
// count and repair of UTF-8 text is built on it. Pure; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tevra::base {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// One character of UTF-8 text: a well-formed sequence with its code point and length, or one
// byte that starts none (`valid` false, `cp` U+FFFD, `length` 1).
struct Utf8Char {
    char32_t cp = kReplacementCharacter;
    std::size_t length = 1;
    bool valid = false;
};

// The character that starts at `pos` (less than `bytes.size()`).
Utf8Char decode_utf8(std::string_view bytes, std::size_t pos);

// True when `bytes` is well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// `bytes` with every byte that starts no well-formed sequence replaced by U+FFFD, so the text can
// be written as JSON.
std::string to_valid_utf8(std::string_view bytes);

// Appends the UTF-8 form of the code point `cp` (at most U+10FFFF) to `out`.
void append_utf8(std::string& out, char32_t cp);

}  // namespace tevra::base
