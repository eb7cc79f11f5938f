/*
 * Tests for the built-in endpoint table and for parse_endpoints, which overlays a JSON file onto a
 * base Endpoints value key by key. Built-in values are checked for shape (URL form, key length,
 * ports, placeholder address ranges) rather than for exact hosts. Every refused file must give an
 * error naming the offending key. The relay tests also use core::nettest helpers, and the last
 * test checks Timings scaling.
 */
#include "app/runtime/endpoints.h"

#include <gtest/gtest.h>

#include "app/runtime/timings.h"

namespace tevra::app {
namespace {

TEST(EndpointsTest, BuiltInValues) {
    Endpoints e = Endpoints::built_in();
    ASSERT_EQ(e.mirrors.size(), 4u);
    for (const auto& m : e.mirrors) {
        // rfind with position 0 can only match at the start, so this is a prefix check.
        EXPECT_EQ(m.rfind("https://", 0), 0u);
        EXPECT_EQ(m.back(), '/');
    }
    ASSERT_EQ(e.api_hosts.size(), 2u);
    // Only the key's length is fixed here; its text is not checked.
    EXPECT_EQ(e.config_public_key.size(), 44u);
    EXPECT_EQ(e.lan_port, 47120);
    EXPECT_EQ(e.lan_discovery_address, "255.255.255.255");
    // A scale of 1.0 leaves every wait at its real length; a file can shrink it, as in the next
    // test.
    EXPECT_EQ(e.time_scale, 1.0);
}

TEST(EndpointsTest, AFileReplacesOnlyTheKeysItNames) {
    // future_key is unknown and must be ignored; lan_port 0 is accepted here, while relay_port 0
    // is refused further down.
    auto e = parse_endpoints(R"({"mirrors": ["http://127.0.0.1:5000/m/"], "lan_port": 0,
                                 "time_scale": 0.01, "future_key": {"x": 1}})",
                             Endpoints::built_in());
    ASSERT_TRUE(e.ok()) << e.error().message;
    EXPECT_EQ(e->mirrors, std::vector<std::string>{"http://127.0.0.1:5000/m/"});
    EXPECT_EQ(e->lan_port, 0);
    EXPECT_DOUBLE_EQ(e->time_scale, 0.01);
    // Keys absent from the file keep the base record's values.
    EXPECT_EQ(e->api_hosts, Endpoints::built_in().api_hosts);
    EXPECT_EQ(e->config_public_key, Endpoints::built_in().config_public_key);
}

TEST(EndpointsTest, RefusesBadFiles) {
    struct Case {
        const char* text;
        const char* error_part;
    };
    // Each case only checks that the message contains the named part. Covered: a non-object top
    // level, wrong value types, ports outside 0 to 65535, a zero or string time_scale, a duplicate
    // key, malformed JSON, a relay node with a bad ip or with no ip, and a node list that is not
    // an array.
    for (const Case& c : std::vector<Case>{
             {"[]", "one JSON object"},
             {"{\"mirrors\": \"http://x/\"}", "`mirrors`"},
             {"{\"lan_port\": 70000}", "`lan_port`"},
             {"{\"lan_port\": -1}", "`lan_port`"},
             {"{\"time_scale\": 0}", "`time_scale`"},
             {"{\"time_scale\": \"1\"}", "`time_scale`"},
             {"{\"api_hosts\": [], \"api_hosts\": []}", "duplicate field `api_hosts`"},
             {"{", "endpoints: "},
             {"{\"relay_nodes\": [{\"ip\": \"1.2.3\"}]}", "`relay_nodes`"},
             {"{\"relay_nodes\": [{\"name\": \"x\"}]}", "`relay_nodes`"},
             {"{\"nettest_relay_nodes\": {}}", "`nettest_relay_nodes`"},
             {"{\"relay_port\": 0}", "`relay_port`"},
             {"{\"throughput_port\": 65536}", "`throughput_port`"},
         }) {
        // Every case starts from the built-in record, so only the file's own content can cause the
        // refusal.
        auto e = parse_endpoints(c.text, Endpoints::built_in());
        ASSERT_FALSE(e.ok()) << c.text;
        EXPECT_NE(e.error().message.find(c.error_part), std::string::npos) << e.error().message;
    }
}

TEST(EndpointsTest, RelayNodesAndPorts) {
    Endpoints built_in = Endpoints::built_in();
    ASSERT_EQ(built_in.relay_nodes.size(), 3u);
    ASSERT_EQ(built_in.nettest_relay_nodes.size(), 4u);
    EXPECT_EQ(built_in.relay_nodes[1].name, "Germany");
    EXPECT_EQ(built_in.nettest_relay_nodes[3].name, "Moscow 2");
    // The first three nettest nodes equal the relay nodes; nettest has one extra node at the end.
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(built_in.relay_nodes[i], built_in.nettest_relay_nodes[i]);
    EXPECT_EQ(built_in.relay_port, 47100);
    EXPECT_EQ(built_in.throughput_port, 47110);
    auto e =
        parse_endpoints(R"({"relay_nodes": [{"ip": "127.0.0.2", "name": "A"}, {"ip": "127.0.0.3"}],
                                 "nettest_relay_nodes": [], "relay_port": 40000, "throughput_port": 40001})",
                        built_in);
    ASSERT_TRUE(e.ok()) << e.error().message;
    EXPECT_EQ(e->relay_nodes,
              (std::vector<core::nettest::RelayNode>{{0x7F000002, "A"}, {0x7F000003, ""}}));
    EXPECT_TRUE(e->nettest_relay_nodes.empty());
    EXPECT_EQ(e->relay_port, 40000);
    EXPECT_EQ(e->throughput_port, 40001);
    // Nettest timings also take the scale: under a scale of 0.1, hello_give_up comes out at 0.2.
    EXPECT_EQ(Timings{0.1}.nettest().hello_give_up(), 0.2);
}

// Until the maker sets the real ones, every built-in address of a peer the launcher sends traffic
// to on its own (relay nodes, the publisher's game servers, the first default lobby server) is a
// documentation address, never a real host of somebody else.
TEST(EndpointsTest, BuiltInPlaceholderAddressesAreDocumentationAddresses) {
    auto documentation = [](std::uint32_t ip) {
        // Masking off the last octet compares only the /24 network against the three allowed
        // networks.
        const std::uint32_t net = ip & 0xFFFFFF00u;
        return net == 0xC0000200u || net == 0xC6336400u || net == 0xCB007100u;
    };
    Endpoints e = Endpoints::built_in();
    for (const auto* nodes : {&e.relay_nodes, &e.nettest_relay_nodes}) {
        for (const auto& node : *nodes) {
            EXPECT_TRUE(documentation(node.ip)) << node.name;
        }
    }
    std::vector<std::string> hosts = e.publisher_game_servers;
    // default_lobby_servers is a semicolon-separated list, and only its first entry is checked;
    // when there is no semicolon, find gives npos and the whole string is kept.
    hosts.push_back(e.default_lobby_servers.substr(0, e.default_lobby_servers.find(';')));
    for (const std::string& host_port : hosts) {
        // Drops the port; without a colon, the whole text is taken as the host.
        const std::string host = host_port.substr(0, host_port.find(':'));
        auto ip = core::nettest::parse_ipv4_strict(host);
        // parse_ipv4_strict must accept the host, so a host name here fails the test.
        ASSERT_TRUE(ip.has_value()) << host_port;
        EXPECT_TRUE(documentation(*ip)) << host_port;
    }
}

TEST(TimingsTest, ScalesEveryWaitButKeepsItPositive) {
    Timings real;
    EXPECT_EQ(real.game_watch_period(), std::chrono::milliseconds(3000));
    Timings fast{0.001};
    // At a scale of 0.001, the 3000 ms period becomes 3 ms, stream_wake comes out at 1 ms rather
    // than zero, and news_feed_period comes to 3600 ms.
    EXPECT_EQ(fast.game_watch_period(), std::chrono::milliseconds(3));
    EXPECT_EQ(fast.stream_wake(), std::chrono::milliseconds(1));
    EXPECT_EQ(fast.news_feed_period(), std::chrono::milliseconds(3600));
}

}  // namespace
}  // namespace tevra::app
