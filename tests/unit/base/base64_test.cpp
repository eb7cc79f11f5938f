#include "base/base64.h"

#include <gtest/gtest.h>

namespace tevra::base {
namespace {

TEST(Base64, DecodesOnlyTheOneCanonicalSpelling) {
    const struct {
        const char* text;
        std::optional<std::string> bytes;
    } cases[] = {
        {"", std::string()},
        {"Zg==", std::string("f")},
        {"Zm8=", std::string("fo")},
        {"Zm9v", std::string("foo")},
        {"+/+/", std::string("\xfb\xff\xbf", 3)},
        {"Zg", std::nullopt},        // padding required
        {"Zg=", std::nullopt},       // length not a multiple of 4
        {"Zg===", std::nullopt},     // surplus pad
        {"Zm9v====", std::nullopt},  // a whole group of pads
        {"Z===", std::nullopt},      // one character cannot hold a byte
        {"Zh==", std::nullopt},      // spare bits set
        {"Zm9=", std::nullopt},      // spare bits set
        {"Z=g=", std::nullopt},      // inner pad
        {"Zm9v Zg==", std::nullopt},
        {"-_-_", std::nullopt},  // URL-safe alphabet
        {"Zm9v\n", std::nullopt},
    };
    for (const auto& c : cases) {
        auto decoded = decode_base64(c.text);
        ASSERT_EQ(decoded.has_value(), c.bytes.has_value()) << c.text;
        if (decoded) {
            EXPECT_EQ(std::string(decoded->begin(), decoded->end()), *c.bytes) << c.text;
        }
    }
}

TEST(Base64, EncodingDecodesBackForEveryLengthAndByte) {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 300; ++i) {
        auto text = encode_base64(bytes);
        EXPECT_EQ(text.size() % 4, 0u);
        EXPECT_EQ(decode_base64(text), bytes);
        bytes.push_back(static_cast<std::uint8_t>(i * 151 + 7));
    }
}

}  // namespace
}  // namespace tevra::base
