/*
 * Trims, cuts and counts UTF-8 text one decoded character at a time through decode_utf8, so a
 * multibyte sequence is never split and each byte that starts no valid sequence counts as one
 * character. The ASCII helpers work byte by byte instead, folding or skipping only plain ASCII and
 * leaving every byte from 0x80 up untouched.
 */
#include "base/unicode_text.h"

#include <cstdint>

#include "base/utf8.h"

namespace tevra::base {
namespace {

bool is_unicode_space(std::uint32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000;
}

}  // namespace

std::string trim_unicode_space(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = 0;  // one past the last non-space character
    bool seen = false;
    for (std::size_t pos = 0; pos < text.size();) {
        const Utf8Char c = decode_utf8(text, pos);
        // An invalid byte is treated as a non-space character, so it is kept even at either end.
        if (!c.valid || !is_unicode_space(c.cp)) {
            if (!seen) begin = pos;
            seen = true;
            end = pos + c.length;
        }
        pos += c.length;
    }
    // Empty or all-space text gives an empty string.
    return seen ? std::string(text.substr(begin, end - begin)) : std::string();
}

std::string first_chars(std::string_view text, std::size_t count) {
    std::size_t pos = 0;
    // An invalid or cut-off sequence advances by one byte, so `pos` never passes `text.size()` and
    // the substr below stays in range; a count of 0 gives an empty string.
    for (std::size_t n = 0; n < count && pos < text.size(); ++n) {
        pos += decode_utf8(text, pos).length;
    }
    return std::string(text.substr(0, pos));
}

std::size_t char_count(std::string_view text) {
    std::size_t count = 0;
    // Steps exactly as first_chars does, so first_chars(text, char_count(text)) gives back the
    // whole text.
    for (std::size_t pos = 0; pos < text.size(); ++count) pos += decode_utf8(text, pos).length;
    return count;
}

bool is_bidi_control(char32_t cp) {
    return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
           (cp >= 0x2066 && cp <= 0x2069);
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool is_ascii_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Returns a view into the caller's text, which must outlive the result.
std::string_view trim_ascii_space(std::string_view text) {
    while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
    return text;
}

namespace {

char lower_ascii_char(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
    // Folding keeps one byte per byte, so texts of different lengths can never match.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower_ascii_char(a[i]) != lower_ascii_char(b[i])) return false;
    }
    return true;
}

bool starts_with_ascii_nocase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           equals_ascii_nocase(text.substr(0, prefix.size()), prefix);
}

bool ends_with_ascii_nocase(std::string_view text, std::string_view suffix) {
    // The size check comes first so that text.size() - suffix.size() cannot wrap around.
    return text.size() >= suffix.size() &&
           equals_ascii_nocase(text.substr(text.size() - suffix.size()), suffix);
}

}  // namespace tevra::base
