#include "base/json_nesting.h"

#include <string>

#include <gtest/gtest.h>

namespace tevra::base {
namespace {

TEST(JsonNesting, CountsBracketsOutsideStringsAndStopsPastTheLimit) {
    const struct {
        std::string text;
        std::size_t depth;  // with a limit of 3
    } cases[] = {
        {"", 0},
        {"1", 0},
        {"[]", 1},
        {R"({"a":[{"b":1}]})", 3},
        {R"(["[[[[", "{{{{"])", 1},     // brackets inside strings do not count
        {R"(["\"[[[[", 1])", 1},        // an escaped quote does not end the string
        {R"(["\\", [[1]]])", 3},        // an escaped backslash does not escape the quote
        {"]]]][[[[", 4},                // closing first does not buy depth
        {std::string(100000, '['), 4},  // stops counting past the limit
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json_nesting_depth(c.text, 3), c.depth) << c.text.substr(0, 40);
    }
}

TEST(OutsideJson, RefusesDeepTextsBeforeParsingAndSaysWhyInWords) {
    const std::string deep_array = std::string(100000, '[') + std::string(100000, ']');
    const std::string deep_object = [] {
        std::string t;
        for (int i = 0; i < 1000000; ++i) t += "{\"a\":";
        return t + "1" + std::string(1000000, '}');
    }();
    const std::string at_limit =
        std::string(kMaxOutsideJsonDepth, '[') + std::string(kMaxOutsideJsonDepth, ']');
    const struct {
        std::string text;
        std::string error;  // empty: parsed
    } cases[] = {
        {R"({"ok":true,"msgs":[{"id":1}]})", ""},
        {at_limit, ""},
        {"[" + at_limit + "]", "nested deeper than 64 levels"},
        {deep_array, "nested deeper than 64 levels"},
        {deep_object, "nested deeper than 64 levels"},
        {"", "not JSON"},
        {"{\"a\":", "not JSON"},
        {"<html>", "not JSON"},
    };
    for (const auto& c : cases) {
        auto got = parse_outside_json(c.text);
        if (c.error.empty()) {
            EXPECT_TRUE(got.ok()) << c.text.substr(0, 40);
        } else {
            ASSERT_FALSE(got.ok()) << c.text.substr(0, 40);
            EXPECT_EQ(got.error().message, c.error);
        }
    }
}

}  // namespace
}  // namespace tevra::base
