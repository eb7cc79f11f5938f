// Outside texts written into the logs: every control character escaped, so one entry stays one
// line and a peer cannot forge a line, and every bidirectional control, so no line shows
// reordered; everything else kept byte for byte.
#include "base/log_text.h"

#include <gtest/gtest.h>

namespace tevra::base {
namespace {

TEST(LogText, ControlCharactersAreEscaped) {
    struct Case {
        const char* name;
        std::string text;
        std::string logged;
    } cases[] = {
        {"plain", "no token", "no token"},
        {"line feed forging a line", "refused\n12:00:00 local: forged",
         "refused\\n12:00:00 local: forged"},
        {"carriage return and tab", "a\r\tb", "a\\r\\tb"},
        {"terminal escape", "\x1b[2Jwiped", "\\x1b[2Jwiped"},
        {"NUL and DEL", std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
        {"backslash and UTF-8 kept", "C:\\dir \xD0\x96", "C:\\dir \xD0\x96"},
        {"bytes that are not UTF-8 kept", "\xFF\xFE", "\xFF\xFE"},
        {"right-to-left override in a Steam id", "signed in as 7656119\u202E1234",
         "signed in as 7656119\\u{202e}1234"},
        {"every bidirectional control",
         "\u061C\u200E\u200F\u202A\u202B\u202C\u202D\u202E\u2066\u2067\u2068\u2069",
         "\\u{61c}\\u{200e}\\u{200f}\\u{202a}\\u{202b}\\u{202c}\\u{202d}\\u{202e}\\u{2066}"
         "\\u{2067}\\u{2068}\\u{2069}"},
        {"C1 controls: next line, terminal escape", "a\u0080b\u0085c\u009B2J",
         "a\\u{80}b\\u{85}c\\u{9b}2J"},
        {"their neighbours kept", "\u00A0\u061B\u200D\u2010\u202F\u2065\u206A \U0001F600",
         "\u00A0\u061B\u200D\u2010\u202F\u2065\u206A \U0001F600"},
        {"a cut override and an overlong one kept as bytes", "\xE2\x80 \xF0\x82\x80\xAE",
         "\xE2\x80 \xF0\x82\x80\xAE"},
        {"a stray C1 byte kept",
         "a\x85"
         "b",
         "a\x85"
         "b"},
    };
    for (const Case& c : cases) EXPECT_EQ(escape_control(c.text), c.logged) << c.name;
}

}  // namespace
}  // namespace tevra::base
