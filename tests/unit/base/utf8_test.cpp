#include "base/utf8.h"

#include <gtest/gtest.h>

namespace tevra::core {
namespace {

TEST(Utf8, ValidatesWellFormedSequencesOnly) {
    const struct {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain ascii\r\n", true},
        {"\xD0\xA2\xE3\x80\x80\xF0\x9F\x98\x80", true},  // Т, U+3000, U+1F600
        {"\xF4\x8F\xBF\xBF", true},                      // U+10FFFF
        {"\xC2", false},                                 // cut off
        {"\xE3\x80", false},                             // cut off
        {"\xC0\xAF", false},                             // overlong
        {"\xE0\x9F\xBF", false},                         // overlong
        {"\xED\xA0\x80", false},                         // surrogate
        {"\xF4\x90\x80\x80", false},                     // above U+10FFFF
        {"\xFF", false},
        {"a\x80", false},  // lone continuation
    };
    for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

}  // namespace
}  // namespace tevra::core
