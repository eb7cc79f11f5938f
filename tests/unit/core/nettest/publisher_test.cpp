// The publisher checks: the graded records from recorded samples (every verdict, hint and problem
// text), and both checks measured against the loopback fake publisher.
#include "core/nettest/publisher.h"

#include <gtest/gtest.h>

#include "tests/support/fake_publisher.h"

namespace tevra::core::nettest {
namespace {

using nlohmann::json;

// kFour has one host on two ports, b:2 and b:3, each with its own list of samples.
const std::vector<std::string> kFour = {"a:1", "b:2", "b:3", "c:4"};
const std::vector<std::string> kThree = {"a:1", "b:2", "c:4"};

// Each answer stands for 3000 bytes and the series for 1.04 s, and first_ms is set to 600 only
// when at least one answer came.
DirectApiSeries api_of(std::uint64_t got, std::string err = "") {
    DirectApiSeries api;
    api.got = got;
    api.bytes = got * 3000;
    api.err = std::move(err);
    api.secs = 1.04;
    if (got > 0) api.first_ms = 600;
    return api;
}

// samples holds one list of round-trip times per relay address, in address order; ms is the
// expected overall figure, null when no relay answered.
struct DirectCase {
    const char* name;
    std::vector<std::vector<double>> samples;
    DirectApiSeries api;
    const char* verdict;
    json hints;
    json ms;
};

// A relay without samples adds relic_closed and keeps the grade at laggy or worse. 150 ms is
// playable with ping, and 250 ms is laggy with high_ping. Fewer than five answers with an error
// add relic_api_cut. With all five in, a "too slow" error is ignored. Nothing open and no answers
// is down with both closed hints.
TEST(RelicDirectRecord, VerdictsAndHints) {
    const std::vector<double> at80 = {80}, at150 = {150}, at250 = {250}, at50 = {50};
    const DirectCase cases[] = {
        {"all down",
         {{}, {}, {}, {}},
         api_of(0, "HTTP 500"),
         "down",
         {"relic_closed", "relic_api_none"},
         nullptr},
        {"excellent", {at80, at80, at80, at80}, api_of(5), "excellent", json::array(), 80.0},
        {"playable", {at150, at150, at150, at150}, api_of(5), "playable", {"ping"}, 150.0},
        {"laggy far", {at250, at250, at250, at250}, api_of(5), "laggy", {"high_ping"}, 250.0},
        {"three open", {at50, at50, at50, {}}, api_of(5), "laggy", {"relic_closed"}, 50.0},
        {"api cut",
         {at80, at80, at80, at80},
         api_of(2, "HTTP 500"),
         "laggy",
         {"relic_api_cut"},
         80.0},
        {"too slow but all five",
         {at80, at80, at80, at80},
         api_of(5, "too slow"),
         "excellent",
         json::array(),
         80.0},
        {"api only", {{}, {}, {}, {}}, api_of(5), "laggy", {"relic_closed"}, nullptr},
    };
    for (const auto& c : cases) {
        // The arguments are the addresses, their samples and the API series.
        json r = relic_direct_record(kFour, c.samples, c.api);
        EXPECT_EQ(r["verdict"], c.verdict) << c.name;
        EXPECT_EQ(r["hints"], c.hints) << c.name;
        EXPECT_EQ(r["ms"], c.ms) << c.name;
    }
}

TEST(RelicDirectRecord, RoundsSamplesAndWritesCompactSortedJson) {
    // best is the smallest sample rounded to one decimal, 30.24 to 30.2; med takes the upper
    // middle, 31.0 of three samples, and 45.71, rounded to 45.7, of two.
    json r = relic_direct_record({"a:1", "b:2"}, {{30.24, 31.0, 45.71}, {30.24, 45.71}}, api_of(5));
    EXPECT_EQ(r["relays"][0]["best"], 30.2);
    EXPECT_EQ(r["relays"][0]["med"], 31.0);
    EXPECT_EQ(r["relays"][1]["med"], 45.7);
    // kb is the 15000 bytes of five answers divided by 1024 and rounded down, 14, and secs 1.04
    // becomes 1.0; with two relays, both open, the record still carries relic_closed and grades
    // laggy.
    EXPECT_EQ(
        r.dump(),
        R"({"api":{"err":"","first_ms":600.0,"got":5,"kb":14,"n":5,"secs":1.0},"hints":["relic_closed"],)"
        R"("ms":30.2,"open":2,"relays":[{"addr":"a:1","best":30.2,"med":31.0,"n":3},)"
        R"({"addr":"b:2","best":30.2,"med":45.7,"n":2}],"verdict":"laggy"})");
    // With no answers first_ms is null, and a relay with no samples gets null best and med, with n
    // 0.
    json none = relic_direct_record({"a:1"}, {{}}, api_of(0, "refused"));
    EXPECT_EQ(none["api"]["first_ms"], nullptr);
    EXPECT_EQ(none["relays"][0].dump(), R"({"addr":"a:1","best":null,"med":null,"n":0})");
}

// Each request stands for 2048 bytes and the stream for 6.04 s.
ProbeStream stream_of(std::uint64_t got, bool ok, std::string error = "") {
    ProbeStream s;
    s.got = got;
    s.ok = ok;
    s.bytes = got * 2048;
    s.error = std::move(error);
    s.secs = 6.04;
    return s;
}

struct ProbeCase {
    const char* name;
    // ms holds one time per port, with -1 for a port that did not answer.
    std::vector<std::int64_t> ms;
    ProbeStream stream;
    bool bridge;
    std::int64_t median;
    bool problem;
    const char* why;
};

// The first matching rule sets why: closed ports come first, then a cut stream, then slowness, as
// "slow and cut" shows; the old bridge flag alone is also a problem. median_ms is the upper middle
// of the ports that answered, 95 of 38 and 95, and -1 when none did.
TEST(RelicProbeRecord, ProblemRulesInOrder) {
    const ProbeCase cases[] = {
        {"fine", {38, 41, 95}, stream_of(16, true), false, 41, false, ""},
        {"one closed",
         {38, -1, 95},
         stream_of(3, false, "HTTP 500"),
         false,
         95,
         true,
         "1 of 3 Relic game server ports do not answer"},
        {"closed before slow",
         {230, 250, -1},
         stream_of(16, true),
         false,
         250,
         true,
         "1 of 3 Relic game server ports do not answer"},
        {"slow", {210, 230, 250}, stream_of(16, true), false, 230, true, "Relic answers in 230 ms"},
        {"slow and cut",
         {210, 230, 250},
         stream_of(4, false, "HTTP 500"),
         false,
         230,
         true,
         "the stream to Relic stopped after 8 KB (HTTP 500)"},
        {"fifth request fails",
         {38, 41, 95},
         stream_of(4, false, "HTTP 500"),
         false,
         41,
         true,
         "the stream to Relic stopped after 8 KB (HTTP 500)"},
        {"bridge",
         {38, 41, 95},
         stream_of(16, true),
         true,
         41,
         true,
         "your earlier setting sent every game through our server"},
        {"none connected",
         {-1, -1, -1},
         stream_of(16, true),
         false,
         -1,
         true,
         "3 of 3 Relic game server ports do not answer"},
    };
    for (const auto& c : cases) {
        json r = relic_probe_record(kThree, c.ms, c.stream, c.bridge);
        EXPECT_EQ(r["median_ms"], c.median) << c.name;
        EXPECT_EQ(r["problem"], c.problem) << c.name;
        EXPECT_EQ(r["why"], c.why) << c.name;
        EXPECT_EQ(r["old_bridge"], c.bridge) << c.name;
    }
    // With two answering ports the median is the upper one, 90.
    EXPECT_EQ(relic_probe_record({"a:1", "b:2"}, {40, 90}, stream_of(16, true), false)["median_ms"],
              90);
}

TEST(RelicProbeRecord, JsonAndLogLine) {
    json fine = relic_probe_record(kThree, {38, 41, 95}, stream_of(16, true), false);
    // Keys are sorted, stream_kb is 16 times 2048 bytes over 1024, that is 32, and 6.04 s becomes
    // 6.0.
    EXPECT_EQ(
        fine.dump(),
        R"({"closed":0,"median_ms":41,"old_bridge":false,"problem":false,"relays":["a:1","b:2","c:4"],)"
        R"("relays_ms":[38,41,95],"stream_got":16,"stream_kb":32,"stream_ok":true,"stream_s":6.0,"why":""})");
    // The line shows requests got out of 16, and adds PROBLEM with the reason only when there is
    // one.
    EXPECT_EQ(relic_probe_log_text(fine),
              "relic probe: relays [38, 41, 95] ms, stream 16/16 requests 32 KB in 6.0 s");
    json cut = relic_probe_record(kThree, {38, -1, 95}, stream_of(4, false, "bad\nline"), false);
    // With a port closed, the closed-port reason is shown instead of the stream's error.
    EXPECT_EQ(relic_probe_log_text(cut),
              "relic probe: relays [38, -1, 95] ms, stream 4/16 requests 8 KB in 6.0 s - PROBLEM: "
              "1 of 3 Relic game server ports do not answer");
    json cut_open =
        relic_probe_record(kThree, {38, 40, 95}, stream_of(4, false, "bad\nline"), false);
    // With every port open the cut is the reason, and the newline in the error is written as
    // backslash-n, so the log line stays one line.
    EXPECT_EQ(relic_probe_log_text(cut_open),
              "relic probe: relays [38, 40, 95] ms, stream 4/16 requests 8 KB in 6.0 s - PROBLEM: "
              "the stream to Relic stopped after 8 KB (bad\\nline)");
}

TEST(ServerAddress, ParsesDottedQuadAndPort) {
    EXPECT_TRUE(parse_server_address("127.0.0.1:27008"));
    EXPECT_EQ(parse_server_address("127.0.0.1:27008")->port, 27008);
    // Only four dotted numbers and a port from 1 to 65535 parse; no port, an empty port, 0, 65536,
    // a host name, an empty address, a plus sign and three parts all fail.
    for (const char* bad : {"127.0.0.1", "127.0.0.1:", "127.0.0.1:0", "127.0.0.1:65536", "host:1",
                            ":5", "127.0.0.1:+5", "1.2.3:4"}) {
        EXPECT_FALSE(parse_server_address(bad)) << bad;
    }
}

// Short timeouts and limits, with a 2 ms connect pause, keep the live checks quick.
PublisherTimings quick() {
    PublisherTimings t;
    t.connect_timeout = std::chrono::milliseconds(500);
    t.connect_pause = std::chrono::milliseconds(2);
    t.request_timeout = std::chrono::milliseconds(1000);
    t.series_limit = std::chrono::milliseconds(5000);
    return t;
}

TEST(PublisherChecksLive, DirectTestAgainstTheFake) {
    // There is one flag per game server port the fake opens, and the third port is closed.
    test::FakePublisher fake({true, true, false, true});
    PublisherTargets targets{
        fake.game_servers(),
        fake.api_base() + "/community/leaderboard/getAvailableLeaderboards?title=dow2r"};
    json r = relic_direct_test(targets, quick(), leaderboard_get_http, nullptr);
    EXPECT_EQ(r["open"], 3);
    // The closed port gets no samples, and an open one gets three.
    EXPECT_EQ(r["relays"][2]["n"], 0);
    EXPECT_EQ(r["relays"][0]["n"], 3);
    EXPECT_EQ(r["api"]["got"], 5);
    // The five answers come to 10 KB.
    EXPECT_EQ(r["api"]["kb"], 10);
    EXPECT_EQ(r["api"]["err"], "");
    EXPECT_EQ(r["verdict"], "laggy");
    EXPECT_EQ(r["hints"], json({"relic_closed"}));

    // Counting on from the requests already served, two more succeed and the third fails.
    fake.fail_from = fake.api_requests() + 3;
    json cut = relic_direct_test(targets, quick(), leaderboard_get_http, nullptr);
    EXPECT_EQ(cut["api"]["got"], 2);
    EXPECT_EQ(cut["api"]["err"], "HTTP 500");

    // 0 stops the failures; each answer now waits 300 ms, so five cannot fit in the 750 ms limit.
    fake.fail_from = 0;
    fake.api_delay_ms = 300;
    PublisherTimings short_series = quick();
    short_series.series_limit = std::chrono::milliseconds(750);
    json slow = relic_direct_test(targets, short_series, leaderboard_get_http, nullptr);
    EXPECT_EQ(slow["api"]["err"], "too slow");
    // How many answers came within the series' limit depends on the machine's load; that the
    // series was cut before its five does not.
    EXPECT_LT(slow["api"]["got"].get<int>(), 5);
    EXPECT_EQ(slow["hints"], json({"relic_closed", "relic_api_cut"}));
}

TEST(PublisherChecksLive, CancelStopsTheDirectTest) {
    test::FakePublisher fake;
    PublisherTargets targets{fake.game_servers(), fake.api_base() +
                                                      "/community/leaderboard/"
                                                      "getAvailableLeaderboards?title=dow2r"};
    // The flag is set before the call, so the check stops before its first connect or request.
    std::atomic<bool> cancel{true};
    json r = relic_direct_test(targets, quick(), leaderboard_get_http, &cancel);
    EXPECT_EQ(r["api"]["err"], "cancelled");
    EXPECT_EQ(r["api"]["got"], 0);
    EXPECT_EQ(fake.connects(), 0);
    EXPECT_EQ(fake.api_requests(), 0);
}

TEST(PublisherChecksLive, ProbeAgainstTheFake) {
    test::FakePublisher fake({true, false, true});
    PublisherTargets targets{fake.game_servers(), fake.api_base() +
                                                      "/community/leaderboard/"
                                                      "getAvailableLeaderboards?title=dow2r"};
    // The last argument is the old bridge flag, off here.
    json r = run_relic_probe(targets, quick(), leaderboard_get_http, false);
    // The closed middle port reads -1 and counts once in closed, and its reason outranks the
    // stream, which completed all 16 requests.
    EXPECT_EQ(r["relays_ms"][1], -1);
    EXPECT_GE(r["relays_ms"][0].get<std::int64_t>(), 0);
    EXPECT_EQ(r["closed"], 1);
    EXPECT_EQ(r["stream_got"], 16);
    EXPECT_EQ(r["stream_ok"], true);
    EXPECT_EQ(r["stream_kb"], 32);
    EXPECT_EQ(r["why"], "1 of 3 Relic game server ports do not answer");
}

}  // namespace
}  // namespace tevra::core::nettest
