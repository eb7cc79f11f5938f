// The connection test's history list, its nettest.log block and cap, and the upload summary.
#include "core/nettest/history.h"

#include <gtest/gtest.h>

namespace tevra::core::nettest {
namespace {

using nlohmann::json;

TEST(NettestHistory, NewestFirstAtMostFour) {
    std::vector<json> runs;
    for (int ts = 1; ts <= 5; ++ts) {
        // Each round writes the list with one new run and reads it back, as saving and reloading
        // between tests would.
        runs = parse_nettest_history(nettest_history_text(runs, {{"ts", ts}}));
    }
    // Newest runs go first and only four are kept, so after ts 1 to 5 the list is 5, 4, 3, 2.
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[0]["ts"], 5);
    EXPECT_EQ(runs[3]["ts"], 2);
    // The text is compact JSON with keys sorted, and a double keeps its .0.
    EXPECT_EQ(nettest_history_text({}, {{"b", 1}, {"a", 600.0}}), R"([{"a":600.0,"b":1}])");
}

TEST(NettestHistory, AnythingButAnArrayIsEmpty) {
    // Empty text, objects, a truncated array, null and a string that merely spells [] all read as
    // no history.
    for (const char* text : {"", "{}", "{\"runs\":[]}", "[1,", "null", "\"[]\""}) {
        EXPECT_TRUE(parse_nettest_history(text).empty()) << text;
    }
    // Elements are kept whatever their type, a bare number as well as an object.
    EXPECT_EQ(parse_nettest_history("[1,{\"a\":2}]").size(), 2u);
}

// One fully measured node marked as the pick, one bare node that is down, the direct check with
// one relay lacking a best time, and two hints.
json sample_report() {
    json picked = {
        {"ip", "10.0.0.1"},
        {"name", "Poland"},
        {"verdict", "excellent"},
        {"transport", "udp"},
        {"pick", true},
        {"ping", {{"best", 12.5}, {"relay_ms", 12}}},
        {"burst", {{"got", 40}}},
        {"rtt", {{"p50", 13.0}, {"p95", 15.5}, {"max", 20.0}}},
        {"turn", {{"avg", 14.0}, {"p95", 16.0}}},
        {"ticks", {{"pauses", 0}, {"max_gap_ms", 120.0}, {"jitter_ms", 3.2}}},
        {"du", {{"up_loss_pct", 0.0}, {"down_loss_pct", 0.5}, {"reorder_pct", 0.0}, {"resent", 2}}},
        {"proxy", {{"back", 30}, {"parts", 30}, {"wrong", 0}}},
        {"why", json::array()}};
    json bare = {{"ip", "10.0.0.2"},
                 {"name", "A very long name"},
                 {"verdict", "down"},
                 {"transport", "none"},
                 {"why", {"no_answer"}}};
    return {{"mode", "1v1"},
            {"ts", 1700000000},
            {"list", "ladder"},
            {"secs", 60},
            {"vpn", false},
            {"nodes", {picked, bare}},
            {"relic",
             {{"verdict", "excellent"},
              {"open", 4},
              {"ms", 42.0},
              {"relays",
               {{{"addr", "1.2.3.4:27008"}, {"best", 41.5}},
                {{"addr", "1.2.3.5:27004"}, {"best", nullptr}}}},
              {"api", {{"got", 5}, {"kb", 12}, {"secs", 1.2}, {"err", ""}}}}},
            {"hints",
             {{{"code", "zero_ping"}, {"nodes", {"10.0.0.1"}}},
              {{"code", "stream_cut"}, {"nodes", {"a", "b"}}}}}};
}

TEST(NettestLogBlock, EveryLineOfABlock) {
    // The two strings are the launcher version and the platform name, both shown in the header
    // line.
    std::string block = nettest_log_block(sample_report(), "1.4.26", "linux");
    // The IP and the direct-check label are padded to 16 columns, names to 10 and verdicts to 9,
    // each followed by a space, and longer text is not cut. Missing figures print as -, the why
    // list and hint nodes print as JSON, the picked node ends with "<- matchmaker", and the empty
    // api error leaves a trailing space.
    EXPECT_EQ(block,
              "--- 1v1 \xC2\xB7 launcher 1.4.26 \xC2\xB7 linux \xC2\xB7 ts 1700000000 \xC2\xB7 "
              "nodes from ladder\n"
              "connection test 1v1 (60 s), no VPN\n"
              "  10.0.0.1         Poland     excellent udp ping 12.5 relay_ms 12 burst 40/40 | rtt "
              "p50 13.0 p95 15.5 "
              "max 20.0 | turn avg 14.0 p95 16.0 | pauses 0 max 120.0 jitter 3.2 | loss up 0.0% "
              "down 0.5% reord 0.0% "
              "resent 2 | proxy 30/30 wrong 0 | [] <- matchmaker\n"
              "  10.0.0.2         A very long name down      none ping - relay_ms - burst -/40 | "
              "rtt p50 - p95 - max - | "
              "turn avg - p95 - | pauses - max - jitter - | loss up -% down -% reord -% resent - | "
              "proxy -/- wrong - | "
              "[\"no_answer\"]\n"
              "  Relic direct     excellent relays 4/4 med 42.0 ms (1.2.3.4:27008 41.5, "
              "1.2.3.5:27004 null) | api 5/5 "
              "12 KB in 1.2 s \n"
              "  hints: zero_ping [\"10.0.0.1\"]; stream_cut [\"a\",\"b\"]\n");
}

TEST(NettestLogBlock, OptionalLinesAndOddValues) {
    json r = sample_report();
    // Each change hits one rule: no hints key, no relays, a non-string mode, VPN on, a negative
    // time, and a name holding a tab.
    r.erase("hints");
    r["relic"]["relays"] = json::array();
    r["mode"] = 5;
    r["vpn"] = true;
    r["ts"] = -3;
    r["nodes"] = {{{"ip", "1.1.1.1"}, {"name", "tab\there"}}};
    std::string block = nettest_log_block(r, "1.4.26", "linux");
    // A mode that is not a string leaves the mode in the header empty, hence the two spaces, and a
    // negative ts prints as 0.
    EXPECT_NE(block.find("---  "
                         "\xC2\xB7 launcher 1.4.26 \xC2\xB7 linux \xC2\xB7 ts 0 "),
              std::string::npos)
        << block;
    // In the second line the same mode shows as ?.
    EXPECT_NE(block.find("connection test ? (60 s), VPN on\n"), std::string::npos);
    // An empty relay list prints as ().
    EXPECT_NE(block.find("med 42.0 ms () | api"), std::string::npos);
    // The tab is escaped as backslash-t, and the escaped text is what gets padded: nine
    // characters, one space of padding and the separator.
    EXPECT_NE(block.find("tab\\there  "), std::string::npos);
    // Without hints, the hints line is left out.
    EXPECT_EQ(block.find("hints"), std::string::npos);
    r["relic"] = "not an object";
    // A direct-check value that is not an object drops its whole line.
    EXPECT_EQ(nettest_log_block(r, "1.4.26", "linux").find("Relic direct"), std::string::npos);
}

// Names in any script fill their column by characters, so the verdicts line up under each other.
TEST(NettestLogBlock, ColumnsArePaddedByCharacters) {
    struct Case {
        const char* name;
        const char* shown;  // as the line shows it, padded to 10 characters
    } cases[] = {
        {"Poland", "Poland    "},
        {"\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0",  // Москва
         "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0    "},
        {"\xE6\x9D\xB1\xE4\xBA\xAC", "\xE6\x9D\xB1\xE4\xBA\xAC        "},  // 東京
        {"\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0 2 long",
         "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0 2 long"},  // 13: no padding
    };
    // Widths count code points, not bytes or screen columns: six Cyrillic letters take 12 bytes
    // but pad like Poland, two CJK characters get eight spaces, and 13 characters get none.
    for (const Case& c : cases) {
        json r = sample_report();
        r["nodes"] = {
            {{"ip", "10.0.0.1"}, {"name", c.name}, {"verdict", "\xD1\x85\xD0\xBE\xD1\x80"}}};
        const std::string block = nettest_log_block(r, "1.4.26", "linux");
        // The three-letter verdict also pads by characters, to 9 and then the separator, which
        // gives the seven spaces.
        EXPECT_NE(block.find("\n  10.0.0.1         " + std::string(c.shown) +
                             " \xD1\x85\xD0\xBE\xD1\x80       "),
                  std::string::npos)
            << c.name << "\n"
            << block;
    }
}

TEST(NettestLogFile, TailKeptAtACharacterBoundary) {
    std::string old(131000, 'x');
    std::string block(2000, 'y');
    // 133000 bytes go in and the last 131072 are kept, so the first 1928 x's go and the kept text
    // still opens with x.
    std::string kept = keep_log_tail(old + block);
    EXPECT_EQ(kept.size(), 131072u);
    EXPECT_EQ(kept.substr(0, 5), "xxxxx");
    // A cut inside a two-byte character moves forward to the next character.
    std::string text = "\xC2\xB7" + std::string(131071, 'z');
    // The text is 131073 bytes, so a plain cut would fall after the first byte of the two-byte
    // character; moving on to the next character keeps 131071 bytes.
    EXPECT_EQ(keep_log_tail(text), std::string(131071, 'z'));
    // Text under the cap is returned as it is.
    EXPECT_EQ(keep_log_tail("short"), "short");
}

TEST(NettestLogFile, InvalidUtf8KeepsItsValidText) {
    EXPECT_EQ(valid_utf8_part("ok \xC2\xB7 text"), "ok \xC2\xB7 text");
    // A byte that cannot start a character, a lead byte without its continuation, and a three-byte
    // sequence missing its last byte are all dropped, while the complete four-byte character
    // stays.
    EXPECT_EQ(valid_utf8_part("a\xFF"
                              "b\xC2"
                              "c\xE2\x82"
                              "d\xF0\x9F\x98\x80"),
              "abcd\xF0\x9F\x98\x80");
    // All three bytes go, not only the lead byte.
    EXPECT_EQ(valid_utf8_part("\xED\xA0\x80x"), "x");  // a surrogate is not UTF-8
}

TEST(NettestSummary, ValuesReadAsNumbersOrNull) {
    json n = {{"ip", "1.1.1.1"},        {"transport", "udp"},
              {"rtt", {{"avg", 41.5}}}, {"ticks", {{"max_gap_ms", 250}}},
              {"cut", "silent"},        {"secs", 60}};
    // Numbers come out as doubles, med falls back to rtt avg when p50 is absent, a cut of any
    // non-null value reads as true, and each missing field is null.
    EXPECT_EQ(
        nettest_summary(n).dump(),
        R"({"cut":true,"ip":"1.1.1.1","loss_down":null,"loss_up":null,"max_gap_ms":250.0,"med":41.5,)"
        R"("secs":60.0,"stall_ms":null,"transport":"udp","verdict":null,"why":null})");
    // p50 wins over avg, a server max_gap_ms is used, and a null cut reads as false.
    json both = {{"rtt", {{"p50", 30}, {"avg", 41.5}}},
                 {"server", {{"max_gap_ms", 300.5}}},
                 {"cut", nullptr}};
    json s = nettest_summary(both);
    EXPECT_EQ(s["med"], 30.0);
    EXPECT_EQ(s["max_gap_ms"], 300.5);
    EXPECT_EQ(s["cut"], false);
    EXPECT_EQ(nettest_summary(json::object())["med"], nullptr);
    // max_gap_ms defaults to 0 rather than null.
    EXPECT_EQ(nettest_summary(json::object())["max_gap_ms"], 0.0);
}

TEST(NettestUploadBody, CopiesAndSummaries) {
    json r = sample_report();
    r["launcher"] = "1.4.26";
    r["os"] = "linux";
    // The version, platform, mode, ts and vpn of the report are copied, and each node is replaced
    // by its summary.
    json body = nettest_upload_body(r);
    EXPECT_EQ(body["v"], 1);
    EXPECT_EQ(body["ts"], 1700000000);
    EXPECT_EQ(body["nodes"].size(), 2u);
    EXPECT_EQ(body["nodes"][0]["med"], 13.0);
    // Nothing named token goes into the body.
    EXPECT_FALSE(body.contains("token"));
    // A nodes value that is not an array becomes an empty list, absent top-level fields are sent
    // as null, and v is still 1.
    json thin = nettest_upload_body({{"nodes", "not a list"}});
    EXPECT_EQ(thin.dump(),
              R"({"launcher":null,"mode":null,"nodes":[],"os":null,"ts":null,"v":1,"vpn":null})");
}

}  // namespace
}  // namespace tevra::core::nettest
