#include "base/unicode_text.h"

#include <gtest/gtest.h>

namespace tevra::core {
namespace {

TEST(UnicodeText, TrimsUnicodeWhiteSpaceOnly) {
    EXPECT_EQ(trim_unicode_space(" \t\r\n\v\f x y \xC2\xA0\xE3\x80\x80\xE2\x80\xA8"), "x y");
    EXPECT_EQ(trim_unicode_space("\xC2\x85"
                                 "a\xE2\x80\x8A"),
              "a");
    // U+200B (zero width space) is not white space; stray bytes are kept.
    EXPECT_EQ(trim_unicode_space("\xE2\x80\x8B"
                                 "a "),
              "\xE2\x80\x8B"
              "a");
    EXPECT_EQ(trim_unicode_space(" \xFF "), "\xFF");
    EXPECT_EQ(trim_unicode_space(" \xC2\xA0 "), "");
    EXPECT_EQ(trim_unicode_space(""), "");
}

TEST(UnicodeText, FirstCharsCountsCharacters) {
    EXPECT_EQ(first_chars("h\xC3\xA9llo", 2), "h\xC3\xA9");
    EXPECT_EQ(first_chars("\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 1), "\xF0\x9F\x98\x80");
    EXPECT_EQ(first_chars("abc", 10), "abc");
    EXPECT_EQ(first_chars("\xFF\xFE"
                          "a",
                          2),
              "\xFF\xFE");
    EXPECT_EQ(first_chars(std::string(130, 'x'), 120), std::string(120, 'x'));
}

TEST(UnicodeText, InvalidSequencesBecomeReplacementCharacters) {
    EXPECT_EQ(to_valid_utf8("/home/\xC3\xA9t\xE9/game"), "/home/\xC3\xA9t\xEF\xBF\xBD/game");
    EXPECT_EQ(to_valid_utf8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");  // overlong
    EXPECT_EQ(to_valid_utf8("\xED\xA0\x80x"),
              "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDx");  // surrogate
    EXPECT_EQ(to_valid_utf8("ok \xF0\x9F\x98\x80"), "ok \xF0\x9F\x98\x80");
}

TEST(UnicodeText, AsciiLowerLeavesOtherBytes) {
    EXPECT_EQ(ascii_lower("HTTPS://\xC3\x89Z"), "https://\xC3\x89z");
}

}  // namespace
}  // namespace tevra::core
