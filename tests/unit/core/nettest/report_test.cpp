// The connection test's report: the pick, the hints, the report core and its JSON form, the live
// payload, the value reader and the activity-log lines.
#include "core/nettest/report.h"

#include <gtest/gtest.h>

namespace tevra::core::nettest {
namespace {

using nlohmann::json;

// Builds a record shaped like a node test's output; relay_ms and the burst's usable flag are what
// pick_node and most hints read.
json node(const char* ip, json relay_ms, bool usable, const char* transport = "udp") {
    return {{"ip", ip},
            {"ping", {{"relay_ms", relay_ms}, {"n", 5}, {"best", 20.0}}},
            {"burst", {{"usable", usable}}},
            {"transport", transport}};
}

// On a tie the lower index wins (0 for two 35s). A relay_ms of 0 or -1 disqualifies a node, as
// does an unusable burst or a non-integer value such as 35.0.
TEST(NettestPick, SmallestIntegerRelayMsAtLeastOneWithUsableBurst) {
    EXPECT_EQ(pick_node({node("a", 35, true), node("b", 35, true)}), 0u);
    EXPECT_EQ(pick_node({node("a", 40, true), node("b", 35, true)}), 1u);
    EXPECT_EQ(pick_node({node("a", 0, true), node("b", 50, false)}), std::nullopt);
    EXPECT_EQ(pick_node({node("a", 35.0, true), node("b", -1, true)}), std::nullopt);
    EXPECT_EQ(pick_node({}), std::nullopt);
}

// Each rule appears at most once, in table order, listing the nodes that meet it. Rules that match
// no node are omitted.
TEST(NettestHints, EachRuleInTableOrder) {
    json zero = node("zero", 0, true);
    zero["ping"]["best"] = 0.4;
    // No ping answers, yet a TCP transport, is what yields udp_blocked.
    json blocked = {{"ip", "blocked"},
                    {"ping", {{"n", 0}}},
                    {"transport", "tcp"},
                    {"tcp", {{"connect_ms", 30.0}}}};
    json reorder = node("reorder", 30, true);
    reorder["du"] = {{"reorder_pct", 2.5}};
    json cut = node("cut", 30, false);
    json local = node("local", 30, true);
    local["ping"]["best"] = 25.0;
    local["tcp"] = {{"connect_ms", 4.0}};
    // This node keeps the 4 ms TCP connect but has a best ping of 18 instead of 25, which is no
    // longer enough for tcp_local.
    json not_local = local;
    not_local["ip"] = "not_local";
    not_local["ping"]["best"] = 18.0;
    json hints = nettest_hints({zero, blocked, reorder, cut, local, not_local});
    EXPECT_EQ(
        hints.dump(),
        R"([{"code":"zero_ping","nodes":["zero"]},{"code":"udp_blocked","nodes":["blocked"]},)"
        R"({"code":"reorder","nodes":["reorder"]},{"code":"stream_cut","nodes":["cut"]},)"
        R"({"code":"tcp_local","nodes":["local"]}])");
}

// One node with another transport suppresses all_down; an empty record list yields no hints at
// all.
TEST(NettestHints, AllDownNeedsEveryTransportNone) {
    json a = {{"ip", "a"}, {"transport", "none"}, {"ping", {{"n", 0}, {"relay_ms", -1}}}};
    json b = a;
    b["ip"] = 7;  // an ip that is not a text contributes an empty text
    EXPECT_EQ(nettest_hints({a, b}).dump(), R"([{"code":"all_down","nodes":["a",""]}])");
    EXPECT_EQ(nettest_hints({a, node("c", 30, true)}).dump(), "[]");
    EXPECT_EQ(nettest_hints({}).dump(), "[]");
}

TEST(NettestReportCore, KeysInByteOrderAndPickMarked) {
    std::vector<json> records = {node("10.0.0.1", 40, true), node("10.0.0.2", 35, true)};
    records[0]["name"] = "Poland";
    records[1]["name"] = "Germany";
    // The arguments are ts, relic record, players, port, cancelled and node records. Four players
    // give mode 2v2. The dump lists keys in byte order, with secs 60 and v 1 fixed. Only the
    // picked node gets a pick key.
    json report =
        build_report_core(1700000000, {{"verdict", "excellent"}}, 4, 47100, false, records);
    EXPECT_EQ(report["pick"], "10.0.0.2");
    EXPECT_EQ(report["nodes"][1]["pick"], true);
    EXPECT_FALSE(report["nodes"][0].contains("pick"));
    EXPECT_EQ(report["mode"], "2v2");
    std::string text = report.dump();
    EXPECT_EQ(text.substr(0, 40), R"({"cancelled":false,"hints":[],"mode":"2v)");
    EXPECT_NE(
        text.find(
            R"("pick":"10.0.0.2","players":4,"port":47100,"relic":{"verdict":"excellent"},"secs":60,)"
            R"("ts":1700000000,"v":1})"),
        std::string::npos)
        << text;

    // With no records, pick is null and hints is empty; the failed relic record reads down with
    // reason error.
    json empty = build_report_core(0, failed_relic_record(), 6, 1, true, {});
    EXPECT_EQ(empty.dump(),
              R"({"cancelled":true,"hints":[],"mode":"3v3","nodes":[],"pick":null,"players":6,)"
              R"("port":1,"relic":{"verdict":"down","why":["error"]},"secs":60,"ts":0,"v":1})");
}

// Only shown player counts map back to modes; an empty or unknown mode gives 2 players, and 5
// players gives 1v1.
TEST(NettestModes, PlayersAndModes) {
    EXPECT_EQ(players_of_mode("2v2"), 4);
    EXPECT_EQ(players_of_mode("3v3"), 6);
    EXPECT_EQ(players_of_mode("1v1"), 2);
    EXPECT_EQ(players_of_mode(""), 2);
    EXPECT_EQ(mode_of_players(2), "1v1");
    EXPECT_EQ(mode_of_players(5), "1v1");
}

TEST(NettestLive, PayloadRoundsAndNullsUnsetValues) {
    // Here 3.04 becomes 3.0, 12.345 becomes 12.3 and 41.26 becomes 41.3. An unset rtt or turn
    // comes out as null, and the top-level secs is 60.
    LiveNode a{"10.0.0.1", "Poland", "game", "udp", 12.345, 41.26, std::nullopt, 2};
    LiveNode b{"10.0.0.2", "", "wait", "", 0, std::nullopt, std::nullopt, 0};
    EXPECT_EQ(
        live_event_payload(3.04, {a, b}).dump(),
        R"({"elapsed":3.0,"nodes":[{"ip":"10.0.0.1","name":"Poland","pauses":2,"phase":"game","rtt":41.3,)"
        R"("secs":12.3,"transport":"udp","turn":null},{"ip":"10.0.0.2","name":"","pauses":0,"phase":"wait",)"
        R"("rtt":null,"secs":0.0,"transport":"","turn":null}],"secs":60})");
}

// The argument is a JSON pointer, and the result is the value's dump: 600.0 keeps its fraction and
// strings keep their quotes. A missing path or a text that is not a pointer gives "-".
TEST(NettestValueText, PointersAndMissingValues) {
    json n = {{"ping", {{"best", 12.5}}}, {"verdict", "playable"}, {"rtt", {{"p50", 600.0}}}};
    EXPECT_EQ(nettest_value_text(n, "/ping/best"), "12.5");
    EXPECT_EQ(nettest_value_text(n, "/rtt/p50"), "600.0");
    EXPECT_EQ(nettest_value_text(n, "/verdict"), "\"playable\"");
    EXPECT_EQ(nettest_value_text(n, "/turn/avg"), "-");
    EXPECT_EQ(nettest_value_text(json::object(), "/ping/best"), "-");
    EXPECT_EQ(nettest_value_text(n, "no slash"), "-");
}

TEST(NettestLogLines, RowsAndRelicLine) {
    json a = {{"ip", "10.0.0.1"},
              {"verdict", "playable"},
              {"transport", "udp"},
              {"rtt", {{"p50", 38.0}}}};
    json b = {{"ip", "10.0.0.2"}, {"verdict", "down"}, {"transport", "none"}};
    json c = {
        {"ip", "10.0.0.3"}, {"verdict", "laggy"}, {"transport", "tcp"}, {"rtt", {{"p50", 45.5}}}};
    // The ms part appears only when rtt.p50 exists: 38.0 prints as 38ms, 45.5 as 45.5ms.
    EXPECT_EQ(nettest_row_text(a), "10.0.0.1 playable udp 38ms");
    EXPECT_EQ(nettest_row_text(b), "10.0.0.2 down none");
    json report = {
        {"mode", "1v1"},
        {"pick", "10.0.0.1"},
        {"nodes", {a, b, c}},
        {"relic", {{"verdict", "excellent"}, {"ms", 42.0}, {"open", 4}, {"api", {{"got", 5}}}}}};
    EXPECT_EQ(
        nettest_nodes_log_text(report, true),
        "nettest 1v1 vpn=true pick \"10.0.0.1\": 10.0.0.1 playable udp 38ms, 10.0.0.2 down none, "
        "10.0.0.3 laggy tcp 45.5ms");
    // The api part is the got count over 5; missing relic values print as null.
    EXPECT_EQ(nettest_relic_log_text(report), "nettest relic excellent 42.0ms open 4 api 5/5");
    EXPECT_EQ(nettest_relic_log_text({{"relic", failed_relic_record()}}),
              "nettest relic down nullms open null api null/5");
    json evil = {{"ip", "1.2.3.4\nforged 1 line"}, {"verdict", "x"}, {"transport", "y"}};
    // The line break in the ip is escaped, so one log line cannot be split into a forged second
    // one.
    EXPECT_EQ(nettest_row_text(evil), "1.2.3.4\\nforged 1 line x y");
}

}  // namespace
}  // namespace tevra::core::nettest
