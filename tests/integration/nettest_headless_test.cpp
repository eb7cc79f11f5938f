// The connection test, the publisher probe and the game network check through the real
// tevra-headless: three fake relays on 127.0.0.2-4 (good, laggy, down) sharing one relay port, the
// fake publisher, the fake community service with its node-quality routes, fake lobby servers,
// and every wait scaled down so a whole test takes a few seconds.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "tests/support/bridge_events.h"
#include "tests/support/fake_community.h"
#include "tests/support/fake_community_nettest.h"
#include "tests/support/fake_lobby.h"
#include "tests/support/fake_publisher.h"
#include "tests/support/fake_relay.h"
#include "tests/support/headless_process.h"
#include "tests/support/headless_test.h"
#include "tests/support/temp_dir.h"

namespace tevra::headless_test {
namespace {

// Three relays on one port: the check uses the same port for every node.
struct ThreeRelays {
    // The fixture owns all three relays, so they stay up for the whole test. Node order in every
    // report and event follows the order the nodes are listed, not these fields.
    std::unique_ptr<test::FakeRelay> good, laggy, down;
    ThreeRelays() {
        test::FakeRelayOptions g;
        g.address = "127.0.0.2";
        // Over loopback a relay answers in under 1 ms, and such a node is never picked.
        g.echo_delay = 5ms;
        good = std::make_unique<test::FakeRelay>(g);
        test::FakeRelayOptions l;
        l.address = "127.0.0.3";
        // The good relay is built first so that the ports it ends up with can be given to the
        // other two. The laggy relay takes both its relay and its throughput port from it.
        l.port = good->port();
        l.throughput_port = good->throughput_port();
        l.echo_delay = 160ms;
        // With 40000 bytes on offer, the game check reports this node's TCP stream as cut at 39 kb
        // (40000 / 1024 = 39.06, rounded down).
        l.throughput_bytes = 40000;
        laggy = std::make_unique<test::FakeRelay>(l);
        test::FakeRelayOptions d;
        d.address = "127.0.0.4";
        d.port = good->port();
        // This node neither echoes UDP nor accepts TCP and sends no bytes. The run reports it as
        // verdict "down" with transport "none", and the game check gives its tcp as only
        // {"state":"none"}.
        d.udp_answers = false;
        d.tcp_open = false;
        d.throughput_bytes = 0;
        down = std::make_unique<test::FakeRelay>(d);
    }
};

class NettestHeadless : public ::testing::Test {
protected:
    NettestHeadless() {
        // The node-quality routes are added to the community fake before start(). Members are
        // built before this body runs, so home, publisher and the relays already exist here.
        community.add_routes(nq.routes());
        community.start();
    }

    // Starts from test::closed_endpoints and then overrides the relay lists, the shared ports and
    // the lobby server string. json::update replaces top-level keys, so the publisher's entries,
    // merged last, win over any key of the same name set earlier.
    json endpoints(const std::string& lobby_servers) const {
        json nodes = {{{"ip", "127.0.0.2"}, {"name", "Good"}},
                      {{"ip", "127.0.0.3"}, {"name", "Laggy\x01"}},
                      {{"ip", "127.0.0.4"}, {"name", "Down"}}};
        json nettest_nodes = nodes;
        nettest_nodes.push_back({{"ip", "127.0.0.5"}, {"name", "Spare"}});
        json e = test::closed_endpoints(community.hosts(), 0.05);
        e.update(json{{"relay_nodes", nodes},
                      {"nettest_relay_nodes", nettest_nodes},
                      {"relay_port", relays.good->port()},
                      {"throughput_port", relays.good->throughput_port()},
                      {"default_lobby_servers", lobby_servers}});
        e.update(publisher.endpoints_json());
        return e;
    }

    // The launcher's data folder sits under the temporary home. settings.json, nettest.json,
    // nettest.log and community.log are all read or written there.
    fs::path data() const { return home.path() / "data/TevraLauncher"; }
    fs::path game_dir() const {
        return home.path() / ".local/share/Steam/steamapps/common/Dawn of War II - Retribution";
    }

    // Writes only the game folder and c_token. The first run stores an empty token and uploads
    // nothing, while the second run stores "tok-123" and uploads once.
    void write_settings(const std::string& token) {
        fs::create_directories(data());
        test::write_file(data() / "settings.json",
                         json{{"game_dir", game_dir().string()}, {"c_token", token}}.dump());
    }

    // Splits community.log on '\n' and drops each line's first space-separated field. It keeps the
    // rest when it starts with prefix: "x nettest relic a" with prefix "nettest relic " yields
    // "nettest relic a". Lines with no space are skipped.
    std::vector<std::string> log_lines(const std::string& prefix) const {
        std::vector<std::string> out;
        std::string text = test::read_text(data() / "community.log");
        std::size_t at = 0;
        while (at < text.size()) {
            std::size_t end = text.find('\n', at);
            std::string line = text.substr(at, end - at);
            auto blank = line.find(' ');
            // compare stops at the end of the line, so a line shorter than the prefix does not
            // match.
            if (blank != std::string::npos && line.compare(blank + 1, prefix.size(), prefix) == 0) {
                out.push_back(line.substr(blank + 1));
            }
            // The last line may have no '\n'. find then gives npos, substr takes the rest of the
            // text, and the loop stops here.
            if (end == std::string::npos) break;
            at = end + 1;
        }
        return out;
    }

    // Members are built in this order and torn down in reverse. The relays are created last and
    // stopped first.
    test::TempDir home;
    test::FakeCommunity community;
    test::NodeQualityService nq;
    test::FakePublisher publisher;
    ThreeRelays relays;
};

std::size_t count_events(const test::BridgeEvents::Events& events, const std::string& name) {
    std::size_t n = 0;
    // The bool comparison adds 0 or 1 per event.
    for (const auto& [event, payload] : events) n += event == name;
    return n;
}

TEST_F(NettestHeadless, RunReportHistoryLogAndUpload) {
    // kHeadless is a path; without that binary the test is skipped rather than failed.
    if (!fs::exists(kHeadless)) GTEST_SKIP() << "no headless program in this build";
    fs::create_directories(game_dir());
    // Only a file named DOW2.exe with the two bytes "MZ" is placed in the game folder.
    test::write_file(game_dir() / "DOW2.exe", "MZ");
    write_settings("");
    // Four older runs and a nearly full text log.
    test::write_file(data() / "nettest.json", R"([{"ts":4},{"ts":3},{"ts":2},{"ts":1}])");
    test::write_file(data() / "nettest.log", std::string(131000, 'x'));

    {
        // The inner block ends this process and its event stream before nettest.log is read and a
        // second process is started on the same home.
        test::HeadlessProcess headless(kHeadless, home.path(), endpoints("127.0.0.1:9"));
        test::BridgeEvents events(headless.port(), headless.token());
        // The event stream is confirmed open before nettest_run, so the run's progress events land
        // in events.
        ASSERT_TRUE(events.wait_open(10s));
        json answer = headless.invoke("nettest_run", {{"mode", "2v2"}, {"vpn", true}});
        ASSERT_TRUE(answer["ok"].get<bool>()) << answer.dump();
        const json& report = answer["value"];

        EXPECT_EQ(report["cancelled"], false);
        EXPECT_EQ(report["mode"], "2v2");
        // Mode "2v2" gives players 4.
        EXPECT_EQ(report["players"], 4);
        EXPECT_EQ(report["os"], "linux");
        EXPECT_EQ(report["list"], "builtin");
        EXPECT_EQ(report["vpn"], true);
        EXPECT_EQ(report["port"], relays.good->port());
        EXPECT_FALSE(report.contains("nq_marks"));
        ASSERT_EQ(report["nodes"].size(), 3u);
        // The good node wins: it answers in 5 ms (see ThreeRelays) and is listed first, while the
        // other two are slow or down.
        EXPECT_EQ(report["pick"], "127.0.0.2");
        EXPECT_EQ(report["nodes"][0]["pick"], true);
        EXPECT_EQ(report["nodes"][0]["transport"], "udp");
        EXPECT_NE(report["nodes"][1]["verdict"], "excellent") << report["nodes"][1].dump();
        EXPECT_EQ(report["nodes"][2]["verdict"], "down");
        EXPECT_EQ(report["nodes"][2]["transport"], "none");
        EXPECT_EQ(report["relic"]["open"], 4);
        EXPECT_EQ(report["relic"]["api"]["got"], 5);
        EXPECT_TRUE(report["hints"].is_array());
        // Keys in byte order, compact.
        std::string text = report.dump();
        // The report is compact JSON with keys in byte order, so "cancelled" comes first; 13
        // characters cover exactly {"cancelled":.
        EXPECT_EQ(text.substr(0, 13), R"({"cancelled":)");

        // The last event says that the check is over; it has the shape of the others.
        ASSERT_TRUE(events.wait(
            [](const auto& got) {
                for (const auto& [name, payload] : got) {
                    if (name == "nettest" && payload.value("done", false)) return true;
                }
                return false;
            },
            10s));
        auto seen = events.events();
        EXPECT_GT(count_events(seen, "nettest"), 0u);
        json last;
        for (const auto& [name, payload] : seen) {
            if (name == "nettest") last = payload;
        }
        EXPECT_EQ(last["done"], true);
        EXPECT_EQ(last["nodes"][0]["phase"], "done");
        for (const auto& [name, payload] : seen) {
            if (name != "nettest") continue;
            // Every nettest event, not only the last, carries secs 60 and all three nodes. The
            // node name arrives raw with its \x01, while nettest.log escapes it.
            EXPECT_EQ(payload["secs"], 60);
            ASSERT_EQ(payload["nodes"].size(), 3u);
            EXPECT_EQ(payload["nodes"][1]["name"], "Laggy\x01");
        }

        json history = headless.invoke("nettest_history")["value"];
        // History holds at most four runs, newest first. The new run goes in front of the four old
        // ones and ts 1 is dropped, giving [new, 4, 3, 2].
        ASSERT_EQ(history["runs"].size(), 4u);
        EXPECT_EQ(history["runs"][0]["ts"], report["ts"]);
        EXPECT_EQ(history["runs"][1]["ts"], 4);
        EXPECT_EQ(history["busy"], false);
        EXPECT_EQ(history["nodes"], json({"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"}));
        EXPECT_EQ(history["lobby_ports"], json({47443, 47445}));
        EXPECT_FALSE(history["runs"][0].contains("nq_marks"));
        // The first run has an empty token and makes no upload.
        EXPECT_TRUE(community.requests_to("/ladder/api/nq/test").empty());
    }

    std::string log = test::read_text(data() / "nettest.log");
    // 131000 bytes were already in the log and the run appended more, yet the file ends at exactly
    // 131072 bytes.
    EXPECT_EQ(log.size(), 131072u);
    EXPECT_NE(log.find("connection test 2v2 (60 s), VPN on\n"), std::string::npos);
    EXPECT_NE(log.find("Laggy\\x01"), std::string::npos);
    EXPECT_NE(log.find(" <- matchmaker\n"), std::string::npos);
    EXPECT_NE(log.find("  Relic direct     "), std::string::npos);
    auto relic_lines = log_lines("nettest relic ");
    ASSERT_EQ(relic_lines.size(), 1u);
    // One community.log line names the mode, the VPN flag and the picked node.
    auto node_lines = log_lines("nettest 2v2 vpn=true pick \"127.0.0.2\": 127.0.0.2 ");
    EXPECT_EQ(node_lines.size(), 1u);

    // Signed in: the summary is uploaded and the marks come back in the answer only.
    write_settings("tok-123");
    // The new process reads the settings just written with the token.
    test::HeadlessProcess headless(kHeadless, home.path(), endpoints("127.0.0.1:9"));
    json answer = headless.invoke("nettest_run", {{"mode", "1v1"}, {"vpn", false}});
    ASSERT_TRUE(answer["ok"].get<bool>()) << answer.dump();
    // The marks in the answer are the ones nq returns for the upload.
    EXPECT_EQ(answer["value"]["nq_marks"], nq.answer["marks"]);
    auto uploads = community.requests_to("/ladder/api/nq/test");
    ASSERT_EQ(uploads.size(), 1u);
    json body = uploads[0].json_body();
    EXPECT_EQ(body["token"], "tok-123");
    EXPECT_EQ(body["os"], "linux");
    EXPECT_EQ(body["mode"], "1v1");
    // Only the three relay nodes are uploaded, not the spare.
    EXPECT_EQ(body["nodes"].size(), 3u);
    json history = headless.invoke("nettest_history")["value"];
    // The marks appear only in the answer; the saved run has none.
    EXPECT_FALSE(history["runs"][0].contains("nq_marks"));
    EXPECT_EQ(history["runs"][0]["mode"], "1v1");
}

TEST_F(NettestHeadless, CancelAndBusy) {
    if (!fs::exists(kHeadless)) GTEST_SKIP() << "no headless program in this build";
    write_settings("tok");
    test::HeadlessProcess headless(kHeadless, home.path(), endpoints("127.0.0.1:9"));
    test::BridgeEvents events(headless.port(), headless.token());
    ASSERT_TRUE(events.wait_open(10s));
    // invoke blocks until the run ends, so the run goes on another thread and the test can send
    // busy and cancel calls while it is going.
    auto running = std::async(std::launch::async, [&] {
        return headless.invoke("nettest_run", {{"mode", "1v1"}, {"vpn", false}});
    });
    // Waits until node 0 reaches phase "game", so the run is surely mid-way when the next calls
    // arrive.
    ASSERT_TRUE(events.wait(
        [](const auto& seen) {
            for (const auto& [name, payload] : seen) {
                if (name == "nettest" && payload["nodes"][0]["phase"] == "game") return true;
            }
            return false;
        },
        30s));
    // A second nettest_run during a run does not start one; it answers {"skipped":"busy"}.
    EXPECT_EQ(headless.invoke("nettest_run", {{"mode", "1v1"}, {"vpn", false}})["value"],
              json({{"skipped", "busy"}}));
    EXPECT_EQ(headless.invoke("nettest_history")["value"]["busy"], true);
    EXPECT_EQ(headless.invoke("nettest_cancel")["value"], nullptr);
    json answer = running.get();
    ASSERT_TRUE(answer["ok"].get<bool>()) << answer.dump();
    EXPECT_EQ(answer["value"]["cancelled"], true);
    EXPECT_EQ(answer["value"]["nodes"].size(), 3u);
    // A cancelled run writes neither history nor the text log and uploads nothing, even with a
    // token.
    EXPECT_FALSE(fs::exists(data() / "nettest.json"));
    EXPECT_FALSE(fs::exists(data() / "nettest.log"));
    EXPECT_TRUE(community.requests_to("/ladder/api/nq/test").empty());
    // community.log still gets one relic line and one node line from the cancelled run.
    EXPECT_EQ(log_lines("nettest relic ").size(), 1u);
    EXPECT_EQ(log_lines("nettest 1v1 vpn=false ").size(), 1u);
}

TEST_F(NettestHeadless, RelicProbeAndGameNetCheck) {
    if (!fs::exists(kHeadless)) GTEST_SKIP() << "no headless program in this build";
    fs::create_directories(game_dir() / "Tevra_DLLs");
    test::write_file(game_dir() / "DOW2.exe", "MZ");
    // Relay.ini with Mode=bridge (CRLF line ends) makes the probe report old_bridge and the game
    // check report the relic problem about the earlier setting.
    test::write_file(game_dir() / "Tevra_DLLs" / "Relay.ini", "[general]\r\nMode=bridge\r\n");
    write_settings("");
    // The log later shows 61000 B ok for the first lobby and 59999 B cut for the second. The lobby
    // made with -1 is reported as noanswer.
    test::FakeLobby ok_lobby(61000), cut_lobby(59999), silent_lobby(-1);
    // The first lobby server (from OwnLobby.ini) has only a stream that is cut; the second
    // answers no stream; the third streams; a name that is not loopback does not resolve here.
    test::write_file(game_dir() / "Tevra_DLLs" / "OwnLobby.ini",
                     "[OwnLobby]\nservers=" + cut_lobby.address() + ";" + silent_lobby.address() +
                         "," + ok_lobby.address() +
                         " localhost:" + std::to_string(ok_lobby.port()) + ";extra:1\n");
    // With fail_from = 5 the probe gets 4 stream requests through, then HTTP 500. It reports
    // stream 4/16 and stream_ok false.
    publisher.fail_from = 5;
    test::HeadlessProcess headless(kHeadless, home.path(), endpoints("127.0.0.1:9"));

    json probe = headless.invoke("relic_probe")["value"];
    EXPECT_EQ(probe["stream_got"], 4);
    EXPECT_EQ(probe["stream_ok"], false);
    EXPECT_EQ(probe["closed"], 0);
    EXPECT_EQ(probe["old_bridge"], true);
    EXPECT_EQ(probe["why"], "the stream to Relic stopped after 8 KB (HTTP 500)");
    auto lines = log_lines("relic probe: ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(0, 21), "relic probe: relays [");
    EXPECT_NE(lines[0].find("] ms, stream 4/16 requests 8 KB in "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(" s - PROBLEM: the stream to Relic stopped after 8 KB (HTTP 500)"),
              std::string::npos)
        << lines[0];

    // Requests stop failing for the game check. The relic problem it reports is the bridge
    // setting, not the stream.
    publisher.fail_from = 0;
    json check = headless.invoke("game_net_check")["value"];
    ASSERT_TRUE(check.contains("nodes")) << check.dump();
    EXPECT_EQ(check["list"], "builtin");
    EXPECT_EQ(check["port"], relays.good->port());
    EXPECT_EQ(check["nearest"], "127.0.0.2");
    ASSERT_EQ(check["nodes"].size(), 3u);
    EXPECT_EQ(check["nodes"][0]["tcp"]["state"], "ok");
    EXPECT_EQ(check["nodes"][0]["tcp"]["kb"], 64);
    EXPECT_EQ(check["nodes"][1]["tcp"]["state"], "cut");
    EXPECT_EQ(check["nodes"][1]["tcp"]["kb"], 39);
    EXPECT_EQ(check["nodes"][2]["tcp"].dump(), R"({"state":"none"})");
    EXPECT_EQ(check["nodes"][2]["udp"]["usable"], false);
    EXPECT_EQ(check["nodes"][2]["src"], "builtin");
    const json& lobby = check["lobby"];
    EXPECT_EQ(lobby["stream_check"], true);
    // ';', ',' and ' ' all separate entries in the servers line. "extra:1" does not resolve here
    // and is missing, leaving four servers.
    ASSERT_EQ(lobby["servers"].size(), 4u);
    EXPECT_EQ(lobby["servers"][0]["state"], "cut");
    EXPECT_EQ(lobby["servers"][1]["state"], "noanswer");
    EXPECT_EQ(lobby["servers"][2]["state"], "ok");
    EXPECT_EQ(lobby["servers"][3]["host"], "localhost");
    // pick is the index of the first server in state "ok". localhost also answers ok but comes
    // later.
    EXPECT_EQ(lobby["pick"], 2);
    EXPECT_EQ(check["relic"]["problem"], true);
    EXPECT_EQ(check["relic"]["why"], "your earlier setting sent every game through our server");

    auto lobby_lines = log_lines("game net: lobby servers ");
    ASSERT_EQ(lobby_lines.size(), 1u);
    EXPECT_EQ(lobby_lines[0], "game net: lobby servers " + cut_lobby.address() + " cut 59999 B, " +
                                  silent_lobby.address() + " noanswer, " + ok_lobby.address() +
                                  " ok 61000 B, localhost:" + std::to_string(ok_lobby.port()) +
                                  " ok 61000 B; used " + ok_lobby.address());
    auto node_lines = log_lines("game net: 3 node(s) (built-in list), port ");
    ASSERT_EQ(node_lines.size(), 1u);
    EXPECT_NE(node_lines[0].find(", 127.0.0.4 - 0/40 tcp none; nearest 127.0.0.2"),
              std::string::npos)
        << node_lines[0];
    // game_net_check logs a second relic probe line, beside the one from relic_probe.
    EXPECT_EQ(log_lines("relic probe: ").size(), 2u);
}

}  // namespace
}  // namespace tevra::headless_test
