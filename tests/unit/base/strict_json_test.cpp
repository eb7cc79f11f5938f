/*
 * Exercises the strict JSON reader. `parse` turns text into a `Value` tree that keeps a line and
 * column for each node. The helpers `record_fields`, `read_u32`, `read_i64`, `read_bool_map` and
 * `Depth::enter` then read typed data from that tree and report errors with the node's position.
 * The table cases fix what the parser accepts and the exact wording of its refusals. The later
 * tests cover duplicate members, number classes, the nesting limit, teardown of a very deep tree,
 * and `append_string_literal` output that must parse back to the same bytes.
 */
#include "base/strict_json.h"

#include <gtest/gtest.h>

namespace tevra::json {
namespace {

// One document per case. The name becomes the test name suffix, and `error_part` is a substring
// that must appear in the message when `ok` is false.
struct ParseCase {
    const char* name;
    std::string text;
    bool ok;
    std::string error_part;
};

class ParseTest : public ::testing::TestWithParam<ParseCase> {};

// Only a substring is checked, so each case pins just the position or phrase it cares about
// instead of the whole message.
TEST_P(ParseTest, AcceptsOrRefuses) {
    const ParseCase& c = GetParam();
    auto parsed = parse(c.text);
    EXPECT_EQ(parsed.ok(), c.ok);
    if (!c.ok && parsed.ok() == false) {
        EXPECT_NE(parsed.error().message.find(c.error_part), std::string::npos)
            << parsed.error().message;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Documents, ParseTest,
    ::testing::Values(
        ParseCase{"empty_object", "{}", true, ""}, ParseCase{"ws_around", " \t\r\n{}\n ", true, ""},
        ParseCase{"bom", "\xEF\xBB\xBF{}", false, "line 1 column 1"},
        ParseCase{"trailing_value", "{} {}", false, "trailing characters at line 1 column 4"},
        ParseCase{"trailing_junk", "{}x", false, "trailing characters"},
        ParseCase{"form_feed_is_not_ws", "\f{}", false, "expected value"},
        ParseCase{"nested_unlimited", std::string(1000, '[') + std::string(1000, ']'), true, ""},
        ParseCase{"leading_zero", "[01]", false, "expected `,` or `]`"},
        ParseCase{"bad_utf8", "[\"\xC3\x28\"]", false, "invalid unicode"},
        ParseCase{"overlong_utf8", "[\"\xC0\xAF\"]", false, "invalid unicode"},
        ParseCase{"lone_surrogate", "[\"\\uDC00\"]", false, "surrogate"},
        ParseCase{"control_char", "[\"a\x01\"]", false, "control character"},
        ParseCase{"second_line_position", "{\n  \"a\": tru\n}", false, "line 2 column 8"},
        ParseCase{"missing_comma", "{\"a\":1 \"b\":2}", false, "expected `,` or `}`"}),
    [](const auto& info) { return info.param.name; });

TEST(StrictJson, KeepsDuplicateMembersAndPositions) {
    auto v = parse("{\"a\": 1,\n \"a\": \"x\\u00e9\\ud83d\\ude00\"}");
    ASSERT_TRUE(v.ok());
    ASSERT_EQ(v->members.size(), 2u);
    EXPECT_EQ(v->members[1].second.text, "x\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(v->members[1].second.line, 2u);
    EXPECT_EQ(v->members[1].second.column, 7u);
}

// `record_fields` returns slots in the order of `fields`, not document order, and skips unknown
// members such as `zz`. An array fills slots by position and leaves trailing slots null when it is
// shorter.
TEST(StrictJson, RecordFieldsObjectArrayAndDuplicates) {
    std::vector<std::string_view> fields{"a", "b"};
    auto obj = parse("{\"b\": 2, \"zz\": [{}], \"a\": 1}");
    auto slots = record_fields(*obj, Depth{}, "S", fields);
    ASSERT_TRUE(slots.ok());
    EXPECT_EQ((*slots)[0]->text, "1");
    EXPECT_EQ((*slots)[1]->text, "2");

    auto arr = parse("[1]");
    auto arr_slots = record_fields(*arr, Depth{}, "S", fields);
    ASSERT_TRUE(arr_slots.ok());
    EXPECT_EQ((*arr_slots)[1], nullptr);

    // An array longer than the field list is refused. Column 6 is the third element, the first one
    // with no slot.
    auto too_long = record_fields(*parse("[1,2,3]"), Depth{}, "S", fields);
    ASSERT_FALSE(too_long.ok());
    EXPECT_EQ(too_long.error().message,
              "invalid length 3, expected struct S with 2 elements at line 1 column 6");

    // Column 15 is where the value of the second `a` starts, so a duplicate is reported at its
    // value.
    auto dup = record_fields(*parse("{\"a\": 1, \"a\": 1}"), Depth{}, "S", fields);
    ASSERT_FALSE(dup.ok());
    EXPECT_EQ(dup.error().message, "duplicate field `a` at line 1 column 15");

    auto wrong = record_fields(*parse("null"), Depth{}, "S", fields);
    EXPECT_EQ(wrong.error().message, "invalid type: null, expected struct S at line 1 column 1");
}

// Only plain integer literals in range pass. A fraction, an exponent or the text `-0` makes a
// literal floating point for both readers. `read_i64` accepts down to -9223372036854775808 but
// refuses 9223372036854775808, one past its maximum.
TEST(StrictJson, NumberClasses) {
    struct Case {
        const char* text;
        bool u32_ok;
        bool i64_ok;
    };
    for (const Case& c :
         {Case{"4294967295", true, true}, Case{"4294967296", false, true}, Case{"-1", false, true},
          Case{"1.0", false, false}, Case{"1e3", false, false}, Case{"-0", false, false},
          Case{"0", true, true}, Case{"-9223372036854775808", false, true},
          Case{"9223372036854775808", false, false}}) {
        auto v = parse(c.text);
        ASSERT_TRUE(v.ok()) << c.text;
        EXPECT_EQ(read_u32(*v).ok(), c.u32_ok) << c.text;
        EXPECT_EQ(read_i64(*v).ok(), c.i64_ok) << c.text;
    }
    // `-0` parses as a document, but `read_u32` reports it as floating point and quotes the
    // literal text.
    EXPECT_EQ(read_u32(*parse("-0")).error().message,
              "invalid type: floating point `-0`, expected u32 at line 1 column 1");
}

// `Depth{}` counts the top-level value as the first level, so 127 nested arrays enter fine and the
// 128th fails. `read_nested` receives itself as `self` because a lambda cannot name itself.
TEST(StrictJson, DepthLimitCountsTopLevelAsFirst) {
    auto nest = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    auto read_nested = [](const Value& v, Depth d, auto& self) -> Status {
        auto inner = d.enter(v);
        if (!inner) return inner.error();
        for (const Value& item : v.items) {
            if (auto st = self(item, *inner, self); !st) return st;
        }
        return {};
    };
    EXPECT_TRUE(read_nested(*parse(nest(127)), Depth{}, read_nested).ok());
    auto deep = read_nested(*parse(nest(128)), Depth{}, read_nested);
    ASSERT_FALSE(deep.ok());
    EXPECT_NE(deep.error().message.find("recursion limit exceeded"), std::string::npos);
}

TEST(StrictJson, MapsKeepLaterOfEqualKeysInByteOrder) {
    auto m = read_bool_map(*parse("{\"b\": true, \"B\": false, \"b\": false}"), Depth{});
    ASSERT_TRUE(m.ok());
    ASSERT_EQ(m->size(), 2u);
    EXPECT_EQ((*m)[0].first, "B");
    EXPECT_EQ((*m)[1], (std::pair<std::string, bool>{"b", false}));
    EXPECT_FALSE(read_bool_map(*parse("{\"a\": 1}"), Depth{}).ok());
}

}  // namespace
}  // namespace tevra::json

namespace tevra::json {
namespace {

TEST(StrictJson, MillionLevelsDeepDocumentParsesAndGoesAway) {
    // Skipped members have no depth limit, so freeing the tree must not recurse per level.
    const int levels = 1000000;
    auto v = parse("{\"skipped\": " + std::string(levels, '[') + std::string(levels, ']') + "}");
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(v->members.size(), 1u);
}

TEST(StrictJson, StringLiteralsAreWrittenOneWayAndReadBackWhole) {
    const struct {
        std::string text;
        const char* written;
    } cases[] = {
        {"", R"("")"},
        {"Data/a b.sga", R"("Data/a b.sga")"},
        {"\"\\/", R"("\"\\/")"},
        {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
        {std::string("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
        {"\xc3\xa9", "\"\xc3\xa9\""},
    };
    for (const auto& c : cases) {
        std::string out;
        append_string_literal(out, c.text);
        EXPECT_EQ(out, c.written);
        auto parsed = parse(out);
        ASSERT_TRUE(parsed.ok()) << out;
        EXPECT_EQ(parsed->text, c.text);
    }
}

}  // namespace
}  // namespace tevra::json
