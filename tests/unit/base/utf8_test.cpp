#include "base/utf8.h"

#include <gtest/gtest.h>

namespace tevra::base {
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

TEST(Utf8, DecodesOneCharacterOrOneStrayByte) {
    const struct {
        std::string bytes;
        std::size_t pos;
        Utf8Char expected;
    } cases[] = {
        {"a", 0, {U'a', 1, true}},
        {"x\xD0\xA2", 1, {0x422, 2, true}},
        {"\xE3\x80\x80", 0, {0x3000, 3, true}},
        {"\xF0\x9F\x98\x80!", 0, {0x1F600, 4, true}},
        {"\xF4\x8F\xBF\xBF", 0, {0x10FFFF, 4, true}},
        // Each of these is one stray byte: the caller moves on by one.
        {"\xE3\x80", 0, {}},          // cut off
        {"\xC0\xAF", 0, {}},          // overlong
        {"\xED\xA0\x80", 0, {}},      // surrogate
        {"\xF4\x90\x80\x80", 0, {}},  // above U+10FFFF
        {"\xE3\x41\x80", 0, {}},      // a non-continuation inside
        {"\x80", 0, {}},
    };
    for (const auto& c : cases) {
        const Utf8Char got = decode_utf8(c.bytes, c.pos);
        EXPECT_EQ(got.cp, c.expected.cp) << c.bytes;
        EXPECT_EQ(got.length, c.expected.length) << c.bytes;
        EXPECT_EQ(got.valid, c.expected.valid) << c.bytes;
    }
}

}  // namespace
}  // namespace tevra::base
