// Unicode character classes from the system's C library (its UTF-8 locale data), for the few
// places that keep "letters and digits" of any script. Any thread; no shared state.
#pragma once

namespace tevra::platform {

// Whether the code point is a letter or a digit in the Unicode sense (alphabetic or numeric).
bool is_unicode_letter_or_digit(char32_t cp);

}  // namespace tevra::platform
