// Small helpers for UTF-8 text that the launcher trims or cuts for display and storage: white
// space in the Unicode sense, and prefixes counted in characters rather than bytes. Pure
// functions; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/utf8.h"

namespace tevra::base {

// Removes leading and trailing Unicode white space (the White_Space property: tab to carriage
// return, space, U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
// Bytes that are not valid UTF-8 count as ordinary characters and are kept.
std::string trim_unicode_space(std::string_view text);

// The first `count` characters of `text` (UTF-8 sequences kept whole; a stray byte counts as one
// character).
std::string first_chars(std::string_view text, std::size_t count);

// The number of characters of `text`, counted as `first_chars` counts them (for padding columns).
std::size_t char_count(std::string_view text);

// The Unicode bidirectional formatting characters (U+061C, U+200E, U+200F, U+202A-U+202E,
// U+2066-U+2069). They reorder the text shown around them, so a name from outside holding one
// could read as something else, in the page or in a log.
bool is_bidi_control(char32_t cp);

// ASCII letters A-Z lowered; every other byte unchanged.
std::string ascii_lower(std::string_view text);

// White space of the C locale: space, tab, LF, VT, FF and CR (for the INI-like and VDF files of
// the game and Steam, which know no other).
bool is_ascii_space(char c);
// `text` without `is_ascii_space` characters at both ends.
std::string_view trim_ascii_space(std::string_view text);

// Comparisons that fold only the ASCII letters (file names and keys of the game's files).
bool equals_ascii_nocase(std::string_view a, std::string_view b);
bool starts_with_ascii_nocase(std::string_view text, std::string_view prefix);
bool ends_with_ascii_nocase(std::string_view text, std::string_view suffix);

}  // namespace tevra::base
