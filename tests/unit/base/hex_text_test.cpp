#include "base/hex_text.h"

#include <gtest/gtest.h>

namespace tevra::base {
namespace {

TEST(LowerHex, TwoLowercaseDigitsForEveryByte) {
    const struct {
        std::string bytes;
        const char* text;
    } cases[] = {
        {"", ""},
        {std::string("\x00\x0f\xa0\xff", 4), "000fa0ff"},
        // bytes above 0x7f in a char string must not be read as negative numbers
        {"\x80\xfe", "80fe"},
        {"Tevra", "5465767261"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lower_hex(std::string_view(c.bytes)), c.text);
        EXPECT_EQ(lower_hex(std::span<const std::uint8_t>(
                      reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size())),
                  c.text);
    }
}

}  // namespace
}  // namespace tevra::base
