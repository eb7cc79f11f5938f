// Outside texts written into the logs: every control character escaped, so one entry stays one
// line and a peer cannot forge a line; everything else kept byte for byte.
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
    };
    for (const Case& c : cases) EXPECT_EQ(escape_control(c.text), c.logged) << c.name;
}

}  // namespace
}  // namespace tevra::base
