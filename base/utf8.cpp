/*
 * Decodes one UTF-8 sequence at a time by classing the lead byte and narrowing the range allowed
 * for the second byte; the validity check and the repair both walk text with that decoder, and
 * append_utf8 encodes in the other direction.
 */
#include "base/utf8.h"

namespace tevra::base {

Utf8Char decode_utf8(std::string_view bytes, std::size_t pos) {
    const std::size_t n = bytes.size();
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char b0 = at(pos);
    if (b0 < 0x80) return {b0, 1, true};
    std::size_t length = 0;
    char32_t cp = 0;
    // Narrowing the second byte's range per lead byte refuses overlong forms, surrogates and
    // values above U+10FFFF with one comparison, leaving later bytes only the continuation-byte
    // test. E0 9F BF is refused because 0x9F is below 0xA0.
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    // C0 and C1 can only begin overlong two-byte forms; they, F5-FF and stray continuation bytes
    // 80-BF all fall to the invalid branch.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) low = 0xA0;   // overlong
        if (b0 == 0xED) high = 0x9F;  // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        cp = b0 & 0x07;
        if (b0 == 0xF0) low = 0x90;   // overlong
        if (b0 == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
        return {};
    }
    // A sequence cut off at the end is invalid with length 1, so callers move on one byte and try
    // again.
    if (pos + length > n || at(pos + 1) < low || at(pos + 1) > high) return {};
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char c = at(pos + k);
        if ((c & 0xC0) != 0x80) return {};
        // E2 82 AC builds 0x2, then 0x82, then 0x20AC.
        cp = (cp << 6) | (c & 0x3F);
    }
    return {cp, length, true};
}

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t pos = 0; pos < bytes.size();) {
        const Utf8Char c = decode_utf8(bytes, pos);
        if (!c.valid) return false;
        pos += c.length;
    }
    return true;
}

std::string to_valid_utf8(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    for (std::size_t pos = 0; pos < bytes.size();) {
        const Utf8Char c = decode_utf8(bytes, pos);
        if (c.valid) {
            out.append(bytes.substr(pos, c.length));
        } else {
            // Each bad byte becomes its own three-byte U+FFFD, so a trailing E2 82 turns into two
            // replacements.
            append_utf8(out, kReplacementCharacter);
        }
        pos += c.length;
    }
    return out;
}

// Picks the form by size alone; 0xE9 gives C3 A9. Surrogates are not refused here.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace tevra::base
