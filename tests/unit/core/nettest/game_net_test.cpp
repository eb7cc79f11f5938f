// The game network check's own parts: OwnLobby.ini, the lobby server list, the lobby probe against
// the loopback fake lobby, the nearest node and the two activity-log lines.
#include "core/nettest/game_net.h"

#include <gtest/gtest.h>

#include "platform/name_lookup.h"
#include "tests/support/fake_lobby.h"

namespace tevra::core::nettest {
namespace {

using nlohmann::json;

TEST(OwnLobbyIni, ServersAndStreamCheck) {
    // Only keys inside an [OwnLobby] section count, matched without regard to case and with spaces
    // trimmed from key and value, so servers before any section and under [other] are ignored.
    auto s = parse_own_lobby(
        "servers=1.2.3.4:1\r\n[OwnLobby]\r\n Servers =  a:1;b  "
        "\r\nstreamcheck=0\r\n[other]\nservers=x\n");
    ASSERT_TRUE(s.servers);
    EXPECT_EQ(*s.servers, "a:1;b");
    EXPECT_FALSE(s.stream_check);
    // With no input the servers value is absent and the stream check defaults to on.
    EXPECT_FALSE(parse_own_lobby("").servers);
    EXPECT_TRUE(parse_own_lobby("").stream_check);
    // Doubled brackets still name the section, and an empty value still sets servers, to an empty
    // string.
    EXPECT_TRUE(parse_own_lobby("[[OWNLOBBY]]\nservers=\n").servers.has_value());

    struct Case {
        const char* value;
        bool on;
    };
    // A nonzero integer turns the check on, even with a note after a space; zero, words, an empty
    // value, a lone minus, 1-2 and a number too large to read all turn it off.
    for (const Case& c : {Case{"0", false}, Case{"-0", false}, Case{"no", false}, Case{"", false},
                          Case{"2", true}, Case{"-1", true}, Case{"1 # on", true}, Case{"-", false},
                          Case{"1-2", false}, Case{"99999999999999999999", false}}) {
        EXPECT_EQ(parse_own_lobby(std::string("[ownlobby]\nstreamcheck=") + c.value).stream_check,
                  c.on)
            << c.value;
    }
    // A repeated key takes its last value.
    EXPECT_TRUE(parse_own_lobby("[ownlobby]\nstreamcheck=0\nstreamcheck=1").stream_check);
}

TEST(LobbyServers, PiecesPortsAndLimit) {
    using V = std::vector<LobbyServer>;
    // Entries split on semicolons; one without a port gets 47443, while port 0, an empty host and
    // a port over 65535 are dropped, non-digits after the port are ignored, and the fifth valid
    // entry, g:3, is not kept.
    EXPECT_EQ(parse_lobby_servers("a:1;b;c:0;:5;d:70000;e:12345x;f:2;g:3"),
              (V{{"a", 1}, {"b", 47443}, {"e", 12345}, {"f", 2}}));
    EXPECT_EQ(parse_lobby_servers("203.0.113.142:47443;lobby2.tevra.gg:47443"),
              (V{{"203.0.113.142", 47443}, {"lobby2.tevra.gg", 47443}}));
    // Pieces holding only blanks and separators give an empty list.
    EXPECT_EQ(parse_lobby_servers(" , ;"), V{});
    // The port follows the last colon, so a bracketed host keeps its brackets.
    EXPECT_EQ(parse_lobby_servers("[::1]:80"), (V{{"[::1]", 80}}));
    // Only the first six digits count: 123456 is above 65535.
    EXPECT_EQ(parse_lobby_servers("h:1234567;i:0065535"), (V{{"i", 6553}}));
}

// Short timeouts keep each loopback probe to a few seconds.
GameNetTimings quick() {
    GameNetTimings t;
    t.lobby_connect = std::chrono::milliseconds(500);
    t.lobby_stream = std::chrono::milliseconds(1500);
    t.throughput_connect = std::chrono::milliseconds(500);
    t.throughput_read = std::chrono::milliseconds(1000);
    t.throughput_total = std::chrono::milliseconds(3000);
    return t;
}

// Answers only for the two loopback names; any other host gets nullopt, which the probe reports as
// the "dns" state.
std::optional<std::uint32_t> loopback_only(const std::string& host, std::uint16_t port) {
    if (host == "127.0.0.1" || host == "localhost") return platform::resolve_first_ipv4(host, port);
    return std::nullopt;
}

TEST(LobbyProbe, StreamStates) {
    // The argument is how much the fake lobby streams: 61000 bytes is enough for "ok", 59999 is
    // reported as "cut", and -1 sends no stream.
    test::FakeLobby good(61000), short_stream(59999), no_stream(-1);
    json ok = lobby_server_probe({"127.0.0.1", good.port()}, true, quick(), loopback_only);
    EXPECT_EQ(ok["state"], "ok");
    EXPECT_EQ(ok["bytes"], 61000);
    EXPECT_EQ(ok["stream"], true);
    EXPECT_EQ(ok["ip"], "127.0.0.1");
    EXPECT_TRUE(ok["stream_ms"].is_number_unsigned());
    EXPECT_EQ(lobby_server_probe({"localhost", short_stream.port()}, true, quick(),
                                 loopback_only)["state"],
              "cut");
    json noanswer =
        lobby_server_probe({"127.0.0.1", no_stream.port()}, true, quick(), loopback_only);
    EXPECT_EQ(noanswer["state"], "noanswer");
    // With no answer, bytes is null rather than zero.
    EXPECT_EQ(noanswer["bytes"], nullptr);
    json off = lobby_server_probe({"127.0.0.1", no_stream.port()}, false, quick(), loopback_only);
    // With the stream check off, this lobby that streams nothing still reports state ok, with
    // stream false.
    EXPECT_EQ(off.dump().find(R"("state":"ok","stream":false})") != std::string::npos, true)
        << off.dump();
    // A name the resolver refuses yields an object holding only the state.
    EXPECT_EQ(lobby_server_probe({"nowhere.example", 1}, true, quick(), loopback_only).dump(),
              R"({"state":"dns"})");
}

TEST(LobbyProbe, ClosedPortAndTopPorts) {
    // A lobby that sends 1000 bytes and then keeps the connection open is "cut", with the 1000
    // bytes it did send.
    test::FakeLobby held(1000, true);
    json held_open = lobby_server_probe({"127.0.0.1", held.port()}, true, quick(), loopback_only);
    EXPECT_EQ(held_open["state"], "cut");
    EXPECT_EQ(held_open["bytes"], 1000);
    // A lobby at 65535 whose port + 2 would wrap round to port 1: with listeners on both, only a
    // wrapped addition could reach a stream.
    std::error_code ec1, ec2;
    auto top = platform::Ipv4Socket::tcp_listening(65535, 8, ec1);
    auto low = platform::Ipv4Socket::tcp_listening(1, 8, ec2);
    // The check is skipped when either port cannot be bound.
    if (ec1 || ec2) GTEST_SKIP() << "ports 65535 and 1 are not free here";
    json r = lobby_server_probe({"127.0.0.1", 65535}, true, quick(), loopback_only);
    EXPECT_EQ(r["state"], "noanswer") << r.dump();
    EXPECT_EQ(r["bytes"], nullptr);
}

// bytes is added only when given and not null, so rows for failed states carry no bytes key.
json lobby_row(const char* host, int port, const char* state, json bytes = json()) {
    json r = {{"host", host}, {"port", port}, {"state", state}};
    if (!bytes.is_null()) r["bytes"] = bytes;
    return r;
}

TEST(GameNetLogLines, LobbyLine) {
    std::vector<json> rows = {lobby_row("a", 1, "noanswer", nullptr),
                              lobby_row("b", 47443, "ok", 61000), lobby_row("c", 2, "dns")};
    // The pick is the index of the row in state ok, here the second.
    EXPECT_EQ(lobby_pick(rows), 1u);
    // Each row reads host:port and its state, with the byte count and B after an ok; rows are
    // joined by commas, and the picked one follows "used".
    EXPECT_EQ(game_net_lobby_log_text(rows, lobby_pick(rows)),
              "game net: lobby servers a:1 noanswer, b:47443 ok 61000 B, c:2 dns; used b:47443");
    // With no rows and no pick, the line keeps its frame and says "used none".
    EXPECT_EQ(game_net_lobby_log_text({}, std::nullopt),
              "game net: lobby servers ; used none (Relic)");
}

// Every node built here reports 40 sent, with a tail of 6.
json node_obj(const char* ip, json ms, bool usable, std::uint64_t got, const char* tcp) {
    return {{"ip", ip},
            {"name", ""},
            {"src", "builtin"},
            {"udp", {{"ms", ms}, {"usable", usable}, {"got", got}, {"n", 40}, {"tail", 6}}},
            {"tcp", {{"state", tcp}}}};
}

TEST(GameNetLogLines, NodesLineAndNearest) {
    std::vector<json> nodes = {node_obj("1.1.1.1", nullptr, false, 0, "none"),
                               node_obj("2.2.2.2", 30, true, 40, "ok"),
                               node_obj("3.3.3.3", 30, true, 38, "cut")};
    // Of the two usable nodes at 30 ms, index 1 is chosen; the unusable one with null ms is
    // skipped.
    EXPECT_EQ(nearest_node(nodes), 1u);
    // A null ms prints as -, counts print as got/n, and true names the ladder list while false
    // names the built-in list.
    EXPECT_EQ(game_net_nodes_log_text(nodes, true, 47100, nearest_node(nodes)),
              "game net: 3 node(s) (ladder list), port 47100: 1.1.1.1 - 0/40 tcp none, 2.2.2.2 "
              "30ms 40/40 tcp ok, "
              "3.3.3.3 30ms 38/40 tcp cut; nearest 2.2.2.2");
    std::vector<json> none = {nodes[0]};
    // With no usable node there is no nearest one.
    EXPECT_EQ(nearest_node(none), std::nullopt);
    EXPECT_EQ(game_net_nodes_log_text(none, false, 1, std::nullopt),
              "game net: 1 node(s) (built-in list), port 1: 1.1.1.1 - 0/40 tcp none; nearest none");
}

// Built with an explicit length of 8, since the zero bytes would end a plain C string.
TEST(Throughput, RequestBytes) { EXPECT_EQ(throughput_request(), std::string("PRB1\0\1\0\0", 8)); }

}  // namespace
}  // namespace tevra::core::nettest
