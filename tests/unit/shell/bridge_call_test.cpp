/*
 * Checks read_bridge_call, which takes a request body into a cmd name and args and refuses a wrong
 * shape or nesting past 64 levels. It also checks the two answer helpers: bridge_text, which
 * writes JSON text with invalid UTF-8 replaced, and bridge_answer, which wraps a value or an Error
 * in an ok envelope.
 */
#include "shell/bridge_call.h"

#include <gtest/gtest.h>

namespace tevra::shell {
namespace {

using nlohmann::json;

// For example, depth 2 gives {"cmd":"get_status","args":[[]]}. Counting the outer object, the body
// nests depth + 1 levels.
std::string nested_args(std::size_t depth) {
    return R"({"cmd":"get_status","args":)" + std::string(depth, '[') + std::string(depth, ']') +
           "}";
}

TEST(BridgeCall, CallsAndRefusals) {
    struct Case {
        const char* name;
        std::string body;
        std::string error;  // "" when the call is read
    };
    const std::string shape = "the body must be {\"cmd\": NAME, \"args\": {...}}";
    const std::string too_deep = "the call is nested deeper than 64 levels";
    // The unclosed bomb must be refused as too deep, not as bad shape. Brackets inside a string
    // must not count toward depth.
    for (const Case& c : std::vector<Case>{
             {"plain", R"({"cmd":"get_status"})", ""},
             {"with args", R"({"cmd":"x","args":{"a":[1,{"b":"[[[["}]}})", ""},
             {"deep but allowed", nested_args(62), ""},
             {"one level too deep", nested_args(64), too_deep},
             {"a bomb of 100000 levels", nested_args(100000), too_deep},
             {"unclosed bomb", R"({"cmd":"x","args":)" + std::string(100000, '{'), too_deep},
             {"brackets inside strings do not count",
              R"({"cmd":")" + std::string(1000, '[') + R"("})", ""},
             {"not json", "cmd=x", shape},
             {"no cmd", R"({"args":{}})", shape},
             {"cmd not text", R"({"cmd":1})", shape},
         }) {
        auto got = read_bridge_call(c.body);
        if (c.error.empty()) {
            EXPECT_TRUE(got.ok()) << c.name << ": " << got.error().message;
        } else {
            ASSERT_FALSE(got.ok()) << c.name;
            EXPECT_EQ(got.error().message, c.error) << c.name;
        }
    }
    auto read = read_bridge_call(R"({"cmd":"x"})");
    ASSERT_TRUE(read.ok());
    // A call without args reads as an empty object, not as null.
    EXPECT_EQ(read->args, json::object());
}

TEST(BridgeCall, AnswersReplaceInvalidUtf8) {
    json value = {{"moved", {std::string("bad\xff name")}}};
    // The lone byte \xff becomes U+FFFD, whose UTF-8 bytes are EF BF BD. The rest of the text is
    // left as it was.
    EXPECT_EQ(bridge_text(value), "{\"moved\":[\"bad\xEF\xBF\xBD name\"]}");
}

TEST(BridgeCall, TheAnswerEnvelope) {
    EXPECT_EQ(bridge_answer(nlohmann::json{{"a", 1}}).dump(), R"({"ok":true,"value":{"a":1}})");
    EXPECT_EQ(bridge_answer(nlohmann::json()).dump(), R"({"ok":true,"value":null})");
    // The key order error, then ok, follows nlohmann::json's sorted object keys when dumped.
    EXPECT_EQ(bridge_answer(Error::other("no game")).dump(), R"({"error":"no game","ok":false})");
}

}  // namespace
}  // namespace tevra::shell
