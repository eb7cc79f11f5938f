/*
 * Unit tests for relay-list handling: strict IPv4 parsing and formatting, a canonical compact JSON
 * form, the text a relay list's signature covers, and signature checks on a relay-list answer.
 * They also cover parsing a relay INI text and its bridge-mode flag, and merging built-in, ladder
 * and INI nodes into one list. The SignedRelayList fixture signs exactly the text
 * relay_list_signed_text rebuilds, so each verify_relay_list test can change one field and see it
 * refused. Table-driven cases stream their input or name into each failure message.
 */
#include "core/nettest/relay_list.h"

#include <gtest/gtest.h>

#include "tests/support/test_keys.h"

namespace tevra::core::nettest {
namespace {

// Used only with literal addresses that parse, so the optional is dereferenced directly.
std::uint32_t ip(const char* text) { return *parse_ipv4_strict(text); }

// A parse failure is reported as a non-fatal expectation that names the offending text.
json::Value parsed(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v.ok()) << text;
    return std::move(v).value();
}

class SignedRelayList : public ::testing::Test {
protected:
    // Google Test builds the fixture anew for each test, so every test signs with its own fresh
    // key pair.
    test::TestKeyPair key = test::TestKeyPair::generate();

    // An answer whose `sig` signs the text the launcher rebuilds from `relays` and `ts`.
    std::string answer(std::string_view relays, std::string_view ts, std::string_view v = "1") {
        // The ts text goes through std::stoll so the signed text holds the same integer the answer
        // shows. The relays text is pasted verbatim while the signature covers its compact form,
        // so spacing or key order in the literal does not matter.
        auto signed_text = relay_list_signed_text(parsed(relays), std::stoll(std::string(ts)));
        return "{\"v\":" + std::string(v) + ",\"relays\":" + std::string(relays) +
               ",\"ts\":" + std::string(ts) + ",\"sig\":\"" + key.sign(*signed_text) + "\"}";
    }
};

TEST(RelayList, StrictIpv4) {
    EXPECT_EQ(parse_ipv4_strict("10.0.0.1"), 0x0A000001u);
    EXPECT_EQ(parse_ipv4_strict("0.0.0.0"), 0u);
    EXPECT_EQ(parse_ipv4_strict("255.255.255.255"), 0xFFFFFFFFu);
    for (const char* bad : {"10.0.0.01", "256.1.1.1", "10.0.0", "10.0.0.1.", " 10.0.0.1",
                            "1.2.3.4x", "", "1..2.3", "0x1.2.3.4", "+1.2.3.4"}) {
        EXPECT_FALSE(parse_ipv4_strict(bad)) << bad;
    }
    EXPECT_EQ(ipv4_text(0x7F000102), "127.0.1.2");
}

TEST(RelayList, CompactJsonForms) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Integers that fit 64 bits keep their digits, while 1e20 written any way becomes 1e20. A
    // fraction or exponent keeps a fractional form, as in 1e15 giving 1000000000000000.0. Escaped
    // non-ASCII becomes raw UTF-8, while other control bytes stay escaped. On duplicate keys the
    // last one wins, and keys come out sorted.
    const Case cases[] = {
        {"2.0", "2.0"},
        {"1e20", "1e20"},
        {"1E+20", "1e20"},
        {"100000000000000000000", "1e20"},
        {"0.5", "0.5"},
        {"1.5e-7", "1.5e-7"},
        {"0.0001", "0.0001"},
        {"-3", "-3"},
        {"12345678901234567890", "12345678901234567890"},
        {"1e15", "1000000000000000.0"},
        {"-0.0", "-0.0"},
        {"\"a/\\u00e9\\t\\u0001\\\"\"", "\"a/\xc3\xa9\\t\\u0001\\\"\""},
        {"{ \"name\": \"x\", \"ip\": \"1.2.3.4\", \"ip\": \"5.6.7.8\" }",
         "{\"ip\":\"5.6.7.8\",\"name\":\"x\"}"},
        {"[true, false, null, [ ], { }]", "[true,false,null,[],{}]"},
    };
    for (const Case& c : cases) EXPECT_EQ(compact_json(parsed(c.in)), c.out) << c.in;
}

TEST(RelayList, SignedTextOfAnEmptyListIs26Characters) {
    auto text = relay_list_signed_text(parsed("[]"), 5);
    EXPECT_EQ(text, "{\"v\":1,\"relays\":[],\"ts\":5}");
    // The count is 6 for {"v":1, 11 for ,"relays":[], 8 for ,"ts":5}, giving 26.
    EXPECT_EQ(text->size(), 26u);
    // Element keys are sorted (ip before name), and a negative ts is kept as it is.
    EXPECT_EQ(relay_list_signed_text(parsed("[{\"name\":\"A\",\"ip\":\"1.2.3.4\"}]"), -7),
              "{\"v\":1,\"relays\":[{\"ip\":\"1.2.3.4\",\"name\":\"A\"}],\"ts\":-7}");
}

TEST_F(SignedRelayList, AcceptsWhatWasSignedAndRefusesChanges) {
    auto empty = verify_relay_list(answer("[]", "5"), key.public_key_text());
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());

    std::string good =
        answer(R"([{"name":"Kraków/1","ip":"10.0.0.1"},{"name":"T\tab","ip":"10.0.0.2"}])", "77");
    auto nodes = verify_relay_list(good, key.public_key_text());
    ASSERT_TRUE(nodes);
    EXPECT_EQ(*nodes,
              (std::vector<RelayNode>{{ip("10.0.0.1"), "Kraków/1"}, {ip("10.0.0.2"), "T\tab"}}));

    // Changing a relay address or the ts after signing, or checking against another key, must each
    // fail.
    std::string changed = good;
    changed.replace(changed.find("10.0.0.2"), 8, "10.0.0.3");
    EXPECT_FALSE(verify_relay_list(changed, key.public_key_text()));
    std::string other_ts = good;
    other_ts.replace(other_ts.find("\"ts\":77"), 7, "\"ts\":78");
    EXPECT_FALSE(verify_relay_list(other_ts, key.public_key_text()));
    EXPECT_FALSE(verify_relay_list(good, test::TestKeyPair::generate().public_key_text()));

    // A line break after the signature text still verifies.
    std::string trailing = good;
    // The last quote closes the sig value, so the escaped line break lands inside the signature
    // string.
    trailing.insert(trailing.rfind('"'), "\\n");
    EXPECT_TRUE(verify_relay_list(trailing, key.public_key_text()));
}

TEST_F(SignedRelayList, RefusedWhateverTheSignature) {
    // Each bad answer gets a valid signature of the empty list's text in place of "S". Any refusal
    // then comes from the field checks: v must be the integer 1, ts an integer that fits 64 signed
    // bits, relays present and an array, and sig a string.
    auto sig_of_empty = key.sign("{\"v\":1,\"relays\":[],\"ts\":5}");
    for (std::string bad : {
             std::string(R"({"v":2,"relays":[],"ts":5,"sig":"S"})"),
             std::string(R"({"v":1.0,"relays":[],"ts":5,"sig":"S"})"),
             std::string(R"({"v":"1","relays":[],"ts":5,"sig":"S"})"),
             std::string(R"({"v":1,"relays":[],"ts":5.5,"sig":"S"})"),
             std::string(R"({"v":1,"relays":[],"ts":5e0,"sig":"S"})"),
             std::string(R"({"v":1,"relays":[],"ts":9223372036854775808,"sig":"S"})"),
             std::string(R"({"v":1,"ts":5,"sig":"S"})"),
             std::string(R"({"v":1,"relays":[],"ts":5,"sig":5})"),
             std::string("not json"),
         }) {
        auto pos = bad.find("\"S\"");
        // Inputs without the placeholder, such as the non-JSON text, are used unchanged.
        if (pos != std::string::npos) bad.replace(pos, 3, "\"" + sig_of_empty + "\"");
        EXPECT_FALSE(verify_relay_list(bad, key.public_key_text())) << bad;
    }
    // relays that is an object, validly signed: no list.
    EXPECT_FALSE(verify_relay_list(answer(R"({"ip":"1.2.3.4"})", "5"), key.public_key_text()));
}

// An ip text is trimmed before the strict parse, unlike parse_ipv4_strict alone. A name that is
// not a string gives an empty name, and extra keys are ignored. Elements that are not objects, or
// that lack a string ip that parses, are dropped.
TEST_F(SignedRelayList, ElementsWithoutAUsableIpAreSkipped) {
    auto nodes = verify_relay_list(
        answer(
            R"([{"ip":" 10.0.0.1 ","name":5},{"ip":"10.0.0.01"},{"ip":"256.1.1.1"},{"ip":"10.0.0"},{"ip":10},"x",{"ip":"9.9.9.9","name":"N","extra":1}])",
            "1"),
        key.public_key_text());
    ASSERT_TRUE(nodes);
    EXPECT_EQ(*nodes, (std::vector<RelayNode>{{ip("10.0.0.1"), ""}, {ip("9.9.9.9"), "N"}}));
}

TEST(RelayIni, Parsing) {
    struct Case {
        const char* name;
        const char* text;
        std::optional<std::uint16_t> port;
        std::vector<std::uint32_t> nodes;
    };
    // The section name and keys match case-insensitively, and blanks around = are trimmed. Nodes
    // split on ';', ',' or blanks, and entries that fail the strict parse are skipped. A port
    // needs 1 to 65535 with an optional plus. A later key replaces an earlier one, so a bad later
    // value unsets the port or empties the list.
    const Case cases[] = {
        {"CRLF, upper-case section and keys",
         "[RELAY]\r\nPort = 47200\r\nNodes=1.2.3.4; 5.6.7.8,x,0.0.0.0\r\n",
         47200,
         {ip("1.2.3.4"), ip("5.6.7.8")}},
        {"a later bad port unsets it", "[relay]\nport=47200\nport=abc\n", std::nullopt, {}},
        {"plus sign", "[relay]\nport=+47200\n", 47200, {}},
        {"zero", "[relay]\nport=0\n", std::nullopt, {}},
        {"too large", "[relay]\nport=65536\n", std::nullopt, {}},
        {"minus", "[relay]\nport=-1\n", std::nullopt, {}},
        {"sign alone", "[relay]\nport=+\n", std::nullopt, {}},
        {"double brackets name the section", "[[RELAY]]\nport=1\n", 1, {}},
        {"a blank inside the brackets is another section", "[ relay]\nport=1\n", std::nullopt, {}},
        {"keys outside the section and before any",
         "port=5\n[other]\nport=6\nnodes=1.1.1.1\n",
         std::nullopt,
         {}},
        {"a later nodes line replaces", "[relay]\nnodes=1.1.1.1\nnodes=x\n", std::nullopt, {}},
        {"broadcast, multicast and unspecified skipped",
         "[relay]\nnodes=255.255.255.255,224.0.0.1,239.1.1.1,0.0.0.0,8.8.8.8\n",
         std::nullopt,
         {ip("8.8.8.8")}},
        {"leading zeros refused",
         "[relay]\nnodes=01.2.3.4 1.2.3.4\n",
         std::nullopt,
         {ip("1.2.3.4")}},
        {"lines without =", "[relay]\nport\n47100\n", std::nullopt, {}},
    };
    for (const Case& c : cases) {
        RelayIni ini = parse_relay_ini(c.text);
        EXPECT_EQ(ini.port, c.port) << c.name;
        EXPECT_EQ(ini.nodes, c.nodes) << c.name;
    }
}

TEST(RelayIni, BridgeMode) {
    // The flag is found on any line, in or outside a section, after trimming the line's ends. The
    // match is case-insensitive, but the line must be exactly mode=bridge with no blanks around =
    // and nothing after it.
    EXPECT_TRUE(relay_ini_bridge_mode("[x]\n  MODE=Bridge  \r\n"));
    EXPECT_TRUE(relay_ini_bridge_mode("mode=bridge"));
    EXPECT_FALSE(relay_ini_bridge_mode("Mode=bridge;\n"));
    EXPECT_FALSE(relay_ini_bridge_mode("Mode = bridge\n"));
    EXPECT_FALSE(relay_ini_bridge_mode(""));
}

TEST(RelayList, Merge) {
    const std::vector<RelayNode> builtin = {
        {ip("1.0.0.1"), "Poland"}, {ip("1.0.0.2"), "Germany"}, {ip("1.0.0.3"), "Moscow"}};
    std::vector<RelayNode> twelve;
    for (int i = 0; i < 12; ++i)
        twelve.push_back({ip("2.0.0.1") + static_cast<std::uint32_t>(i), "L" + std::to_string(i)});
    struct Case {
        const char* name;
        std::vector<RelayNode> ladder;
        std::vector<std::uint32_t> ini;
        std::vector<RelayListEntry> want;
    };
    // Built-in nodes come first in order, tagged builtin. A ladder entry with a built-in address
    // renames it unless its name is empty, while new ladder addresses are appended as ladder. INI
    // addresses not already present are appended last with an empty name.
    const Case cases[] = {
        {"built-in only",
         {},
         {},
         {{ip("1.0.0.1"), "Poland", "builtin"},
          {ip("1.0.0.2"), "Germany", "builtin"},
          {ip("1.0.0.3"), "Moscow", "builtin"}}},
        {"ladder renames in place",
         {{ip("1.0.0.2"), "Frankfurt"}},
         {},
         {{ip("1.0.0.1"), "Poland", "builtin"},
          {ip("1.0.0.2"), "Frankfurt", "builtin"},
          {ip("1.0.0.3"), "Moscow", "builtin"}}},
        {"an empty ladder name keeps the built-in one",
         {{ip("1.0.0.2"), ""}, {ip("3.3.3.3"), "New"}},
         {ip("3.3.3.3"), ip("4.4.4.4"), ip("1.0.0.1")},
         {{ip("1.0.0.1"), "Poland", "builtin"},
          {ip("1.0.0.2"), "Germany", "builtin"},
          {ip("1.0.0.3"), "Moscow", "builtin"},
          {ip("3.3.3.3"), "New", "ladder"},
          {ip("4.4.4.4"), "", "ini"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(merge_relay_nodes(builtin, c.ladder, c.ini), c.want) << c.name;

    // The merged list stops at 8 entries: 3 built-in plus the first 5 ladder nodes (L0 to L4), so
    // the INI address and L5 onwards are dropped.
    auto full = merge_relay_nodes(builtin, twelve, {ip("4.4.4.4")});
    ASSERT_EQ(full.size(), 8u);
    EXPECT_EQ(full[3].name, "L0");
    EXPECT_EQ(full[7].name, "L4");
    EXPECT_EQ(full[7].src, "ladder");
}

}  // namespace
}  // namespace tevra::core::nettest
