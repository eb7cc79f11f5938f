// Members of JSON from elsewhere: a missing key, a value of another type or a container that is
// not an object reads as absent (or the fallback), never as an exception.
#include "base/json_read.h"

#include <gtest/gtest.h>

namespace tevra::base {
namespace {

using nlohmann::json;

// text_at gives only strings. unsigned_of gives only non-negative integers, so -2, 2.5 and even
// 5.0 read as absent. number_at gives any JSON number as a double. Booleans, null and missing keys
// read as absent in all of them.
TEST(JsonRead, MembersOfTheWrongTypeOrMissingAreAbsent) {
    const json record = json::parse(R"({"name":"Poland","n":3,"neg":-2,"big":18446744073709551615,
        "half":2.5,"whole":5.0,"flag":true,"none":null,"ping":{"best":12}})");
    struct Case {
        const char* key;
        std::optional<std::string> text;
        std::optional<std::uint64_t> count;
        std::optional<double> number;
    } cases[] = {
        {"name", "Poland", std::nullopt, std::nullopt},
        {"n", std::nullopt, 3u, 3.0},
        {"neg", std::nullopt, std::nullopt, -2.0},
        {"big", std::nullopt, 18446744073709551615u, 18446744073709551615.0},
        {"half", std::nullopt, std::nullopt, 2.5},
        {"whole", std::nullopt, std::nullopt, 5.0},
        {"flag", std::nullopt, std::nullopt, std::nullopt},
        {"none", std::nullopt, std::nullopt, std::nullopt},
        {"missing", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text_at(record, c.key), c.text) << c.key;
        // text_or_empty turns every case that text_at reports as absent into an empty string.
        EXPECT_EQ(text_or_empty(member(record, c.key)), c.text.value_or("")) << c.key;
        EXPECT_EQ(unsigned_of(member(record, c.key)), c.count) << c.key;
        EXPECT_EQ(number_at(record, c.key), c.number) << c.key;
    }
    // The two-key form reads a nested member, here "best" inside "ping".
    EXPECT_EQ(number_at(record, "ping", "best"), 12.0);
    // When the first member is a string rather than an object, the nested read is absent rather
    // than an error.
    EXPECT_EQ(number_at(record, "name", "best"), std::nullopt);
}

// For null, strings, numbers and arrays, member returns JSON null, text_at returns nullopt and
// member_or returns the fallback.
TEST(JsonRead, ValuesThatAreNoObjectHoldNoMembers) {
    for (const json& v : {json(nullptr), json("text"), json(7), json::array({1, 2})}) {
        EXPECT_TRUE(member(v, "a").is_null()) << v.dump();
        EXPECT_EQ(text_at(v, "a"), std::nullopt) << v.dump();
        EXPECT_EQ(member_or(v, "a", "none"), json("none")) << v.dump();
    }
}

TEST(JsonRead, MemberOrKeepsAPresentValueOfAnyType) {
    const json node = json::parse(R"({"ip":"10.0.0.1","name":null,"port":7})");
    EXPECT_EQ(member_or(node, "ip", ""), json("10.0.0.1"));
    // A present null is returned as it is; the fallback is used only when the key is missing.
    EXPECT_EQ(member_or(node, "name", ""), json(nullptr));
    EXPECT_EQ(member_or(node, "port", ""), json(7));
    EXPECT_EQ(member_or(node, "transport", "none"), json("none"));
}

}  // namespace
}  // namespace tevra::base
