#include "base/json_nesting.h"

#include <string>

#include <gtest/gtest.h>

namespace tevra::core {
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

}  // namespace
}  // namespace tevra::core
