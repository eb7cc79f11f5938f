/*
 * Checks the UTF-8 text helpers: trimming Unicode white space, cutting to a number of characters,
 * counting characters, spotting bidirectional controls, replacing invalid sequences with U+FFFD,
 * and lowering ASCII letters. Stray bytes are kept and count as one character each. `char_count`
 * and `first_chars` must agree, so cutting a text to its own count gives back the whole text.
 */
#include "base/unicode_text.h"

#include <gtest/gtest.h>

namespace tevra::base {
namespace {

TEST(UnicodeText, TrimsUnicodeWhiteSpaceOnly) {
    // Trimming removes ASCII spaces at the front and no-break space U+00A0, ideographic space
    // U+3000 and line separator U+2028 at the end. The inner space stays.
    EXPECT_EQ(trim_unicode_space(" \t\r\n\v\f x y \xC2\xA0\xE3\x80\x80\xE2\x80\xA8"), "x y");
    // Next line U+0085 and hair space U+200A count as white space too.
    EXPECT_EQ(trim_unicode_space("\xC2\x85"
                                 "a\xE2\x80\x8A"),
              "a");
    // U+200B (zero width space) is not white space; stray bytes are kept.
    EXPECT_EQ(trim_unicode_space("\xE2\x80\x8B"
                                 "a "),
              "\xE2\x80\x8B"
              "a");
    // A stray 0xFF is neither trimmed nor dropped.
    EXPECT_EQ(trim_unicode_space(" \xFF "), "\xFF");
    EXPECT_EQ(trim_unicode_space(" \xC2\xA0 "), "");
    EXPECT_EQ(trim_unicode_space(""), "");
}

TEST(UnicodeText, FirstCharsCountsCharacters) {
    EXPECT_EQ(first_chars("h\xC3\xA9llo", 2), "h\xC3\xA9");
    EXPECT_EQ(first_chars("\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 1), "\xF0\x9F\x98\x80");
    EXPECT_EQ(first_chars("abc", 10), "abc");
    // Each stray byte is one character, so the first two characters here are the two stray bytes.
    EXPECT_EQ(first_chars("\xFF\xFE"
                          "a",
                          2),
              "\xFF\xFE");
    EXPECT_EQ(first_chars(std::string(130, 'x'), 120), std::string(120, 'x'));
}

TEST(UnicodeText, CharactersAreCountedNotBytes) {
    struct Case {
        const char* text;
        std::size_t chars;
    } cases[] = {
        {"", 0},
        {"Poland", 6},
        {"\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0", 6},  // Москва
        {"\xE6\x9D\xB1\xE4\xBA\xAC", 2},                          // 東京
        {"\xF0\x9F\x98\x80!", 2},
        {"\xFF\xFE"
         "a",
         3},  // stray bytes count one each, as first_chars counts them
    };
    for (const Case& c : cases) {
        EXPECT_EQ(char_count(c.text), c.chars) << c.text;
        EXPECT_EQ(first_chars(c.text, c.chars), c.text);
    }
}

TEST(UnicodeText, BidirectionalControls) {
    for (char32_t cp : {0x061C, 0x200E, 0x200F, 0x202A, 0x202B, 0x202C, 0x202D, 0x202E, 0x2066,
                        0x2067, 0x2068, 0x2069}) {
        EXPECT_TRUE(is_bidi_control(cp)) << std::hex << std::uint32_t(cp);
    }
    // Neighbours of the ranges, and letters of right-to-left scripts, are not controls.
    for (char32_t cp : {0x061B, 0x200D, 0x2029, 0x202F, 0x2065, 0x206A, 0x05D0, 0x0627}) {
        EXPECT_FALSE(is_bidi_control(cp)) << std::hex << std::uint32_t(cp);
    }
}

// Each byte of a rejected sequence becomes one U+FFFD. The lone 0xE9 gives one, the overlong pair
// gives two and the encoded surrogate gives three, matching a decoder that skips one stray byte at
// a time.
TEST(UnicodeText, InvalidSequencesBecomeReplacementCharacters) {
    EXPECT_EQ(to_valid_utf8("/home/\xC3\xA9t\xE9/game"), "/home/\xC3\xA9t\xEF\xBF\xBD/game");
    EXPECT_EQ(to_valid_utf8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");  // overlong
    EXPECT_EQ(to_valid_utf8("\xED\xA0\x80x"),
              "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDx");  // surrogate
    EXPECT_EQ(to_valid_utf8("ok \xF0\x9F\x98\x80"), "ok \xF0\x9F\x98\x80");
}

// Only A to Z change; the two bytes of É stay as they are.
TEST(UnicodeText, AsciiLowerLeavesOtherBytes) {
    EXPECT_EQ(ascii_lower("HTTPS://\xC3\x89Z"), "https://\xC3\x89z");
}

}  // namespace
}  // namespace tevra::base
