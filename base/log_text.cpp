/*
 * Copies text byte by byte, escaping ASCII controls directly and decoding bytes from 0x80 up as
 * UTF-8 so that C1 and bidirectional controls are recognised by code point.
 */
#include "base/log_text.h"

#include "base/unicode_text.h"
#include "base/utf8.h"

namespace tevra::base {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void append_code_point_escape(std::string& out, char32_t cp) {
    out += "\\u{";
    int shift = 20;
    while (shift > 0 && (cp >> shift) == 0) shift -= 4;
    for (; shift >= 0; shift -= 4) out.push_back(kHex[(cp >> shift) & 0xF]);
    out.push_back('}');
}

}  // namespace

std::string escape_control(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const auto b = static_cast<unsigned char>(text[pos]);
        if (b >= 0x80) {
            // A well-formed sequence is looked at whole; a stray byte is kept as it is.
            const Utf8Char c = decode_utf8(text, pos);
            if (c.valid && (c.cp <= 0x9F || is_bidi_control(c.cp))) {
                append_code_point_escape(out, c.cp);
            } else {
                out.append(text, pos, c.length);
            }
            pos += c.length;
            continue;
        }
        ++pos;
        // Printable ASCII, backslash included, is copied unchanged, so an escape in the output
        // does not always mark a changed byte.
        if (b >= 0x20 && b != 0x7F) {
            out.push_back(static_cast<char>(b));
        } else if (b == '\n') {
            out += "\\n";
        } else if (b == '\r') {
            out += "\\r";
        } else if (b == '\t') {
            out += "\\t";
        } else {
            out += "\\x";
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 0xF]);
        }
    }
    return out;
}

}  // namespace tevra::base
