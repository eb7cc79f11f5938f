// Live runs of the node test and the stream test against the fake relay over loopback, with the
// waits scaled down so a whole match takes a few seconds.
#include "core/nettest/node_test.h"
#include "core/nettest/stream_test.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <thread>

#include "tests/support/fake_relay.h"
#include "tests/support/resident_memory.h"

namespace tevra::core::nettest {
namespace {

using nlohmann::json;
using test::FakeRelay;
using test::FakeRelayOptions;
using test::RelayCut;
using test::RelayTcpHostility;

// A 60 s match plays for 6 s.
const NettestTimings kScaled{0.1};

json run_stream(FakeRelay& relay, NodeLive& live, const std::atomic<bool>* cancel = nullptr,
                std::uint8_t players = 4) {
    StreamTestInput in;
    in.record = {{"ip", "127.0.0.1"}};
    in.ip = relay.ip();
    in.port = relay.port();
    in.players = players;
    in.game_secs = 60;
    in.cancel = cancel;
    in.live = &live;
    in.timings = kScaled;
    return relay_stream_test(std::move(in));
}

// Reasons a busy test machine can cause on a perfect link (late ticks, late echoes).
bool only_scheduling_noise(const json& why) {
    static const std::set<std::string> noise{"pauses", "jitter", "spikes"};
    for (const auto& w : why) {
        if (!noise.count(w.get<std::string>())) return false;
    }
    return true;
}

TEST(StreamTestLive, ExcellentOverUdp) {
    FakeRelay relay;
    NodeLive live;
    json r = run_stream(relay, live);
    SCOPED_TRACE(r.dump());
    EXPECT_EQ(r["transport"], "udp");
    EXPECT_EQ(r["du_ver"], 2);
    EXPECT_TRUE(r["syn_ms"].is_number());
    EXPECT_FALSE(r.contains("cut"));
    EXPECT_EQ(r["server"], json::parse(R"({"gaps":0,"max_gap_ms":100})"));
    EXPECT_GT(r["turn"]["n"], 0);
    EXPECT_GT(r["rtt"]["n"], 0);
    EXPECT_GT(r["proxy"]["sent"], 0);
    EXPECT_EQ(r["proxy"]["parts"], r["proxy"]["sent"].get<std::uint64_t>() * 3);
    EXPECT_EQ(r["proxy"]["wrong"], 0);
    EXPECT_GT(r["proxy"]["from_players"], 0);
    EXPECT_TRUE(r["hello_ms"].is_number());
    EXPECT_EQ(r["du"]["up_from"], "gateway");
    EXPECT_EQ(r["du"]["up_lost"], 0);
    EXPECT_GE(r["tl"].size(), 4u);
    EXPECT_TRUE(only_scheduling_noise(r["why"]));
    if (r["why"].empty()) {
        EXPECT_EQ(r["verdict"], "excellent");
    }
    NodeLiveState s = live.copy();
    EXPECT_EQ(s.phase, "done");
    EXPECT_EQ(s.transport, "udp");
    EXPECT_TRUE(s.rtt.has_value());
    EXPECT_GT(relay.stats().end_packets, 0u);
}

TEST(StreamTestLive, VersionOneRelayUnderLossAndReordering) {
    FakeRelayOptions o;
    o.hello_reply_size = 7;
    o.loss_first = 0.05;
    o.reorder = 0.05;
    FakeRelay relay(o);
    NodeLive live;
    json r = run_stream(relay, live, nullptr, 6);
    SCOPED_TRACE(r.dump());
    EXPECT_EQ(r["transport"], "udp");
    EXPECT_EQ(r["du_ver"], 1);
    EXPECT_EQ(r["du"]["copies"], 0);
    EXPECT_FALSE(r.contains("cut"));
    auto stats = relay.stats();
    // What the relay dropped of the launcher's data shows as up loss from its summary.
    EXPECT_EQ(r["du"]["up_lost"].get<std::uint64_t>(), stats.dropped_up);
    EXPECT_GE(r["du"]["resent"].get<std::uint64_t>(), stats.dropped_up);
}

TEST(StreamTestLive, NoiseBeforeTheRelaysAnswersIsIgnored) {
    FakeRelayOptions o;
    o.noise_before_answers = 12;
    FakeRelay relay(o);
    NodeLive live;
    json r = run_stream(relay, live);
    SCOPED_TRACE(r.dump());
    EXPECT_EQ(r["transport"], "udp");
    EXPECT_EQ(r["du_ver"], 2);
    EXPECT_FALSE(r.contains("cut"));
    EXPECT_GT(r["turn"]["n"], 0);
    EXPECT_EQ(r["proxy"]["wrong"], 0);
    EXPECT_EQ(live.copy().phase, "done");
}

TEST(StreamTestLive, TcpOnlyWhenUdpIsSilent) {
    FakeRelayOptions o;
    o.udp_answers = false;
    FakeRelay relay(o);
    NodeLive live;
    json r = run_stream(relay, live);
    SCOPED_TRACE(r.dump());
    EXPECT_EQ(r["transport"], "tcp");
    EXPECT_TRUE(r["syn_ms"].is_null());
    EXPECT_FALSE(r.contains("du"));
    EXPECT_FALSE(r.contains("du_ver"));
    ASSERT_FALSE(r["why"].empty());
    EXPECT_EQ(r["why"][0], "tcp_only");
    EXPECT_NE(r["verdict"], "excellent");
    EXPECT_NE(r["verdict"], "down");
    EXPECT_EQ(live.copy().transport, "tcp");
}

TEST(StreamTestLive, NoAnswer) {
    FakeRelayOptions o;
    o.udp_answers = false;
    o.tcp_open = false;
    FakeRelay relay(o);
    NodeLive live;
    json r = run_stream(relay, live);
    EXPECT_EQ(r["transport"], "none");
    EXPECT_EQ(r["verdict"], "down");
    EXPECT_EQ(r["why"], json({"no_answer"}));
    EXPECT_FALSE(r.contains("syn_ms"));
    EXPECT_EQ(live.copy().phase, "done");
    EXPECT_EQ(live.copy().transport, "none");
}

struct CutCase {
    const char* name;
    bool udp;
    RelayCut cut;
    const char* why;
};

class StreamTestCut : public ::testing::TestWithParam<CutCase> {};

TEST_P(StreamTestCut, EndsWithTheCutReason) {
    const CutCase& c = GetParam();
    FakeRelayOptions o;
    o.udp_answers = c.udp;
    o.cut = c.cut;
    o.cut_after = std::chrono::milliseconds(1500);
    FakeRelay relay(o);
    NodeLive live;
    json r = run_stream(relay, live);
    SCOPED_TRACE(r.dump());
    EXPECT_EQ(r["transport"], c.udp ? "udp" : "tcp");
    ASSERT_TRUE(r.contains("cut"));
    EXPECT_EQ(r["cut"]["why"], c.why);
    EXPECT_LT(r["cut"]["at"].get<double>(), 6.0);
    EXPECT_EQ(r["verdict"], "down");
    EXPECT_EQ(r["why"][0], "cut");
}

INSTANTIATE_TEST_SUITE_P(Kinds, StreamTestCut,
                         ::testing::Values(CutCase{"udp_silent", true, RelayCut::Silent, "silent"},
                                           CutCase{"udp_bye", true, RelayCut::Bye, "peer"},
                                           CutCase{"tcp_silent", false, RelayCut::Silent, "silent"},
                                           CutCase{"tcp_close", false, RelayCut::Close, "peer"},
                                           CutCase{"tcp_reset", false, RelayCut::Reset, "reset"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StreamTestLive, SilentStreamEndsSilent) {
    FakeRelayOptions o;
    o.stream_silent = true;
    FakeRelay relay(o);
    NodeLive live;
    json r = run_stream(relay, live);
    EXPECT_EQ(r["cut"]["why"], "silent");
    EXPECT_TRUE(r["hello_ms"].is_null());
    EXPECT_EQ(r["verdict"], "down");
}

TEST(StreamTestLive, Cancelled) {
    FakeRelay relay;
    NodeLive live;
    std::atomic<bool> cancel{false};
    // The cancel comes once the match is under way (the relay has a sync), however long the
    // opening took on this machine.
    std::jthread canceller([&](std::stop_token stop) {
        while (!stop.stop_requested() && relay.stats().syncs == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        cancel = true;
    });
    json r = run_stream(relay, live, &cancel);
    EXPECT_GT(relay.stats().syncs, 0u);
    // The cancel ended the match (`cancelled` is set only where the match loop sees it, before
    // any other end); a match that went on regardless would end by its own rules without it.
    EXPECT_EQ(r["cancelled"], true);
    EXPECT_FALSE(r.contains("cut"));
    EXPECT_EQ(r["verdict"], "down");
    EXPECT_EQ(r["why"], json({"cancelled"}));
}

// The resident memory of this process in bytes (0 where it cannot be read).
std::uint64_t resident_bytes() { return test::status_bytes(::getpid(), "VmRSS:"); }

// What a hostile relay's TCP side may get from the match: it plays on (the junk is ignored), it
// ends as silent, or it ends in any way the verdict allows.
enum class HostileOutcome { Plays, Silent, AnyVerdict };

struct HostileTcpCase {
    const char* name;
    RelayTcpHostility hostility;
    HostileOutcome outcome;
};

class StreamTestHostileTcp : public ::testing::TestWithParam<HostileTcpCase> {};

TEST_P(StreamTestHostileTcp, EndsInTimeWithAVerdictAndBoundedMemory) {
    const HostileTcpCase& c = GetParam();
    FakeRelayOptions o;
    o.udp_answers = false;
    o.tcp_hostile = c.hostility;
    o.cut_after = std::chrono::milliseconds(1500);
    FakeRelay relay(o);
    NodeLive live;

    // The client must not keep what a relay floods it with: watch the memory while it plays.
    const std::uint64_t before = resident_bytes();
    std::atomic<std::uint64_t> peak{before};
    std::jthread watcher([&](std::stop_token stop) {
        while (!stop.stop_requested()) {
            peak = std::max<std::uint64_t>(peak, resident_bytes());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    json r = run_stream(relay, live);
    watcher.request_stop();
    watcher.join();
    SCOPED_TRACE(r.dump().substr(0, 4000));

    EXPECT_EQ(r["transport"], "tcp");
    EXPECT_TRUE(r["why"].is_array());
    static const std::set<std::string> verdicts{"excellent", "playable", "laggy", "down"};
    EXPECT_TRUE(verdicts.count(r.value("verdict", "")));
    // The match ended by one of its own rules: a relay that held it beyond its hard end would
    // hang the test, which the suite's own limit on a test catches.
    EXPECT_TRUE(r["secs"].is_number());
    EXPECT_TRUE(r["ticks"].is_object());
    EXPECT_EQ(live.copy().phase, "done");
    if (const std::uint64_t bound = test::resident_bound(64u << 20)) {
        EXPECT_LT(peak - before, bound) << "the client kept " << ((peak - before) >> 20) << " MiB";
    }

    switch (c.outcome) {
        case HostileOutcome::Plays:
            EXPECT_FALSE(r.contains("cut"));
            EXPECT_GT(r["turn"]["n"], 0);
            EXPECT_EQ(r["proxy"]["wrong"], 0);
            EXPECT_EQ(r["proxy"]["big"], 0);
            ASSERT_FALSE(r["why"].empty());
            EXPECT_EQ(r["why"][0], "tcp_only");
            EXPECT_NE(r["verdict"], "down");
            break;
        case HostileOutcome::Silent:
            ASSERT_TRUE(r.contains("cut"));
            EXPECT_EQ(r["cut"]["why"], "silent");
            EXPECT_EQ(r["verdict"], "down");
            EXPECT_EQ(r["why"][0], "cut");
            break;
        case HostileOutcome::AnyVerdict: break;
    }
    if (c.hostility == RelayTcpHostility::Flood) {
        // The flood did reach the client: many more ticks than a real relay sends.
        EXPECT_GT(r["ticks"]["n"].get<double>(), 10 * r["ticks"]["expected"].get<double>());
        EXPECT_GT(relay.stats().tcp_bytes_out, 8u << 20);
    }
    if (c.hostility == RelayTcpHostility::Trickle) {
        // Byte by byte, the messages still come through whole.
        EXPECT_GT(r["ticks"]["n"], 0);
        EXPECT_FALSE(r.contains("cut"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, StreamTestHostileTcp,
    ::testing::Values(
        HostileTcpCase{"junk_frames", RelayTcpHostility::JunkFrames, HostileOutcome::Plays},
        HostileTcpCase{"wrong_length", RelayTcpHostility::WrongLength, HostileOutcome::AnyVerdict},
        HostileTcpCase{"not_frames", RelayTcpHostility::NotFrames, HostileOutcome::AnyVerdict},
        HostileTcpCase{"frame_cut_then_silence", RelayTcpHostility::CutFrame,
                       HostileOutcome::Silent},
        HostileTcpCase{"flood", RelayTcpHostility::Flood, HostileOutcome::AnyVerdict},
        HostileTcpCase{"half_open", RelayTcpHostility::HalfOpen, HostileOutcome::Silent},
        HostileTcpCase{"trickle", RelayTcpHostility::Trickle, HostileOutcome::AnyVerdict}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NodeTestLive, PingsBurstTcpThenTheMatch) {
    FakeRelay relay;
    NodeLive live;
    std::mutex burst_lock;
    StartBarrier barrier;
    barrier.total = 1;
    std::atomic<bool> cancel{false};
    NodeTestInput in{relay.ip(),  relay.port(), 2,        60,     &cancel,
                     &burst_lock, &live,        &barrier, kScaled};
    json r = relay_node_test(in);
    SCOPED_TRACE(r.dump());
    EXPECT_EQ(r["ip"], "127.0.0.1");
    EXPECT_EQ(r["ping"]["n"], 5);
    EXPECT_TRUE(r["ping"]["best"].is_number());
    EXPECT_GE(r["ping"]["relay_ms"], 0);
    EXPECT_EQ(r["burst"], json::parse(R"({"got":40,"n":40,"tail":6,"usable":true})"));
    EXPECT_TRUE(r["tcp"]["connect_ms"].is_number());
    EXPECT_EQ(r["transport"], "udp");
    EXPECT_EQ(r["players"], 2);
    EXPECT_EQ(barrier.arrived, 1u);
}

TEST(NodeTestLive, RelayThatAnswersNoPing) {
    FakeRelayOptions o;
    o.answer_pings = false;
    FakeRelay relay(o);
    NodeLive live;
    StartBarrier barrier;
    barrier.total = 1;
    NodeTestInput in{relay.ip(), relay.port(), 2, 60, nullptr, nullptr, &live, &barrier, kScaled};
    json r = relay_node_probes(in);
    EXPECT_EQ(r["ping"], json::parse(R"({"best":null,"med":null,"n":0,"relay_ms":-1})"));
    EXPECT_EQ(r["burst"], json::parse(R"({"got":0,"n":40,"tail":0,"usable":false})"));
    EXPECT_TRUE(r["tcp"]["connect_ms"].is_number());
    EXPECT_EQ(relay.stats().burst_packets, 0u);
}

TEST(NodeTestLive, CancelledBeforeTheTcpStep) {
    FakeRelay relay;
    NodeLive live;
    StartBarrier barrier;
    barrier.total = 3;  // the others never come: a cancelled thread does not wait
    std::atomic<bool> cancel{true};
    // Waits 16 times the program's: the barrier's would outlast the suite's limit on a test, so
    // a cancelled thread that waited there would hang the test instead of ending it. (The pings,
    // which run before the cancel is looked at, answer at once; only their pauses grow.)
    const NettestTimings barrier_never_ends{16};
    NodeTestInput in{relay.ip(), relay.port(),      2, 60, &cancel, nullptr, &live,
                     &barrier,   barrier_never_ends};
    json r = relay_node_test(in);
    EXPECT_EQ(r["cancelled"], true);
    EXPECT_FALSE(r.contains("tcp"));
    EXPECT_FALSE(r.contains("transport"));
    EXPECT_EQ(r["burst"]["got"], 0);
    EXPECT_EQ(barrier.arrived, 1u);
    // Neither the TCP step nor the match was reached: the relay took no connection, saw no
    // burst and no hello, and the node's last phase is the pings.
    const test::FakeRelayStats seen = relay.stats();
    EXPECT_EQ(seen.burst_packets, 0u);
    EXPECT_EQ(seen.tcp_connects, 0u);
    EXPECT_EQ(seen.hellos, 0u);
    EXPECT_EQ(live.copy().phase, "ping");
}

TEST(NodeTestLive, BurstCutShortIsNotUsable) {
    FakeRelayOptions o;
    o.burst_answers = 30;
    FakeRelay relay(o);
    NodeLive live;
    NodeTestInput in{relay.ip(), relay.port(), 2, 60, nullptr, nullptr, &live, nullptr, kScaled};
    json r = relay_node_probes(in);
    EXPECT_EQ(r["burst"], json::parse(R"({"got":30,"n":40,"tail":0,"usable":false})"));
}

}  // namespace
}  // namespace tevra::core::nettest
