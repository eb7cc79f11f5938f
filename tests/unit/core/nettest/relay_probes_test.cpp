#include "core/nettest/relay_probes.h"

#include <gtest/gtest.h>

#include <array>

#include "core/nettest/du_packet.h"
#include "tests/support/fake_relay.h"

namespace tevra::core::nettest {
namespace {

using test::FakeRelay;
using test::FakeRelayOptions;

// Short windows for relays that never answer: silence is silence whatever the window. A relay
// that answers gets the program's own windows, which a loaded machine does not overrun.
const NettestTimings kFast{0.1};
const NettestTimings kUnscaled{1.0};

TEST(BurstAnswer, AcceptanceRules) {
    auto reply = [](std::uint32_t session, std::uint8_t index, std::uint8_t high) {
        Bytes d = du_header(kDuPingReply, session);
        d.push_back(index);
        d.push_back(0);
        d.push_back(0);
        d.push_back(high);
        return d;
    };
    EXPECT_EQ(burst_answer_index(reply(5, 39, 0xB0), 5), 39);
    EXPECT_EQ(burst_answer_index(reply(5, 0, 0xBF), 5), 0);
    EXPECT_FALSE(burst_answer_index(reply(5, 40, 0xB0), 5));
    EXPECT_FALSE(burst_answer_index(reply(5, 1, 0xA0), 5));
    EXPECT_FALSE(burst_answer_index(reply(6, 1, 0xB0), 5));
    Bytes short_reply = reply(5, 1, 0xB0);
    short_reply.pop_back();
    EXPECT_FALSE(burst_answer_index(short_reply, 5));
}

TEST(BurstAnswer, Usable) {
    EXPECT_TRUE(burst_usable(true, {35, 3}));
    EXPECT_FALSE(burst_usable(true, {34, 0}));
    EXPECT_FALSE(burst_usable(true, {30, 2}));
    EXPECT_FALSE(burst_usable(true, {29, 6}));
    EXPECT_FALSE(burst_usable(false, {40, 6}));
}

TEST(QuickProbe, AgainstTheFakeRelay) {
    struct Case {
        const char* name;
        FakeRelayOptions options;
        bool answered;
        std::uint64_t got;
        std::uint64_t tail;
        bool usable;
    };
    FakeRelayOptions healthy;
    FakeRelayOptions mute;
    mute.answer_pings = false;
    FakeRelayOptions cut_short;
    cut_short.burst_answers = 34;
    FakeRelayOptions silent_udp;
    silent_udp.udp_answers = false;
    FakeRelayOptions noisy;
    noisy.noise_before_answers = 8;
    const Case cases[] = {
        {"answers everything", healthy, true, 40, 6, true},
        {"answers nothing", mute, false, 0, 0, false},
        {"burst cut after 34", cut_short, true, 34, 0, false},
        {"silent UDP port", silent_udp, false, 0, 0, false},
        {"noise before every answer", noisy, true, 40, 6, true},
    };
    for (const Case& c : cases) {
        FakeRelay relay(c.options);
        QuickProbeResult r =
            probe_relay_udp(relay.ip(), relay.port(), c.answered ? kUnscaled : kFast);
        EXPECT_EQ(r.ms.has_value(), c.answered) << c.name;
        EXPECT_EQ(r.got, c.got) << c.name;
        EXPECT_EQ(r.tail, c.tail) << c.name;
        EXPECT_EQ(r.usable, c.usable) << c.name;
        if (!c.answered) {
            EXPECT_EQ(relay.stats().burst_packets, 0u)
                << c.name << ": no burst without a ping answer";
        }
    }
}

TEST(QuickProbe, ResultJson) {
    QuickProbeResult none;
    EXPECT_EQ(none.to_json().dump(), R"({"got":0,"ms":null,"n":40,"tail":0,"usable":false})");
    QuickProbeResult some{35, 9, 3, true};
    EXPECT_EQ(some.to_json().dump(), R"({"got":35,"ms":9,"n":40,"tail":3,"usable":true})");
}

TEST(QuickProbe, ClosedPortIsRefusedAndAnswersNothing) {
    // Nothing listens: the port refuses every ping, and the probe reports no answer at all (no
    // burst after unanswered pings). A probe stuck on the closed port is a hang, which the
    // suite's own limit on a test catches.
    std::uint16_t port;
    {
        FakeRelay gone;
        port = gone.port();
    }
    const platform::Ipv4Endpoint closed{0x7F000001, port};
    {
        // What the probe sees at its socket: the receive ends refused. (The limit is only there
        // so that a lost refusal fails here with its reason instead of hanging.)
        std::error_code ec;
        platform::Ipv4Socket socket = platform::Ipv4Socket::udp_connected(closed, ec);
        ASSERT_TRUE(socket.is_open()) << ec.message();
        socket.set_read_timeout(std::chrono::seconds(60), ec);
        ASSERT_FALSE(ec) << ec.message();
        socket.send(du_header(kDuPing, 1), ec);
        ASSERT_FALSE(ec) << ec.message();
        std::array<std::uint8_t, 64> buf{};
        socket.receive_datagram(buf, ec);
        EXPECT_EQ(ec, std::make_error_code(std::errc::connection_refused)) << ec.message();
    }
    QuickProbeResult r = probe_relay_udp(closed.address, closed.port, kFast);
    EXPECT_EQ(r.to_json().dump(), R"({"got":0,"ms":null,"n":40,"tail":0,"usable":false})");
}

}  // namespace
}  // namespace tevra::core::nettest
