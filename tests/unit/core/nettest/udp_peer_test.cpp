/*
 * Runs two UdpPeer objects against each other over a simulated network with a clock that only
 * moves when stepped, then checks delivery, loss counting, resend timing, storm handling, ack
 * processing and gateway summaries. SimPath models one direction and records what it sent, dropped
 * and delivered. SimPair joins two paths crosswise, so the launcher's output is the relay's input
 * and the other way round, and step advances the shared clock before it polls both peers. Several
 * tests set counters by hand and call run_timers, process_ack, accept_data or handle_datagram
 * directly, so they reach exact states without the network.
 */
#include "core/nettest/udp_peer.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <set>

#include "tests/support/sim_network.h"

namespace tevra::core::nettest {
namespace {

using test::SimClock;

// One direction of a simulated network: datagrams arrive after `latency`; the first
// transmission of a share of the data chunks is lost; a share of datagrams is held back by
// `reorder_delay`. Counts what it did, so the peers' counters can be checked against it.
struct SimPath {
    // Set by the owning SimPair. send and take read the current time through it, so it must be set
    // before either is called.
    const SimClock* clock = nullptr;
    double latency = 0.02;
    double loss_first = 0;
    double reorder = 0;
    double reorder_delay = 0.015;
    bool cut = false;
    // The seed is fixed, so each run draws the same losses and reorderings and the exact counter
    // checks repeat.
    std::mt19937 rng{7};
    // Keyed by arrival time. A multimap keeps datagrams with equal times in the order they were
    // sent.
    std::multimap<double, Bytes> in_transit;
    // Holds every data sequence number ever sent on this path, which tells a first transmission
    // from a resend.
    std::set<std::uint32_t> sent_seqs;
    std::set<std::uint32_t> arrived_seqs;
    // dropped counts first sends lost to loss_first. resends_seen counts data sends of a sequence
    // already seen, even on a cut path. copies_seen sums the copy counts carried in copy
    // datagrams. duplicate_arrivals counts plain data datagrams delivered for a sequence that was
    // already delivered.
    std::uint64_t dropped = 0, resends_seen = 0, copies_seen = 0, duplicate_arrivals = 0;
    std::vector<double> send_times;

    double chance() { return std::uniform_real_distribution<double>(0, 1)(rng); }

    void send(std::span<const std::uint8_t> d) {
        send_times.push_back(clock->t);
        // Byte 2 is the datagram type. Plain data and data with copies both carry a sequence
        // number at offset 7.
        bool data = d[2] == kDuData || d[2] == kDuDataCopies;
        // The copy count is read at offset 19 in data with copies and at offset 15 in acks with
        // copies. It is summed whether or not the datagram then gets through.
        if (d[2] == kDuDataCopies) copies_seen += d[19];
        if (d[2] == kDuAckCopies) copies_seen += d[15];
        if (data) {
            std::uint32_t seq = read_u32_le(d, 7);
            // Only a first transmission can be lost to loss_first, so a single resend always gets
            // a chunk through unless the path is cut. When cut is set, no random draw is made.
            if (!sent_seqs.insert(seq).second) {
                ++resends_seen;
            } else if (!cut && chance() < loss_first) {
                ++dropped;
                return;
            }
        }
        // A cut path still records sequences and resends above, which the dead-peer tests count,
        // but it delivers nothing.
        if (cut) return;
        // With the defaults a datagram lands 20 ms later, or 35 ms later when held back. A
        // held-back datagram can therefore arrive after one sent up to 15 ms after it.
        double at = clock->t + latency + (chance() < reorder ? reorder_delay : 0);
        in_transit.emplace(at, Bytes(d.begin(), d.end()));
    }

    std::optional<Bytes> take() {
        // Nothing is handed out before its arrival time. Each call yields at most one datagram,
        // the earliest one due.
        if (in_transit.empty() || in_transit.begin()->first > clock->t) return std::nullopt;
        Bytes d = std::move(in_transit.begin()->second);
        in_transit.erase(in_transit.begin());
        // Only plain data datagrams are checked here, so copies of a chunk never count as
        // duplicate arrivals.
        if (d[2] == kDuData && !arrived_seqs.insert(read_u32_le(d, 7)).second) ++duplicate_arrivals;
        return d;
    }
};

using SimLink = test::SimLink<SimPath>;

// The up path carries launcher to relay and the down path carries relay to launcher. Each link
// writes to one path and reads from the other.
struct SimPair {
    SimClock clock;
    SimPath up, down;
    SimLink launcher_link, relay_link;
    std::unique_ptr<UdpPeer> launcher, relay;

    explicit SimPair(std::uint8_t version) {
        up.clock = down.clock = &clock;
        launcher_link.out = &up;
        launcher_link.in = &down;
        relay_link.out = &down;
        relay_link.in = &up;
        // Both peers get the same value 99 and the same protocol version. The gateway summary test
        // builds its header with the same 99.
        launcher = std::make_unique<UdpPeer>(launcher_link, clock, 99, version);
        relay = std::make_unique<UdpPeer>(relay_link, clock, 99, version);
    }

    // Advances the clock by 1 ms by default, then polls the launcher before the relay. A datagram
    // that falls due at this time is read in the same step.
    void step(double dt = 0.001) {
        clock.t += dt;
        launcher->poll(0);
        relay->poll(0);
    }
};

// A stream of `count` messages of mixed sizes, as the match sends them.
Bytes message_stream(int count) {
    Bytes out;
    // Seed 3 is used on every call, so a 300-message stream equals the first 300 messages of a
    // 400-message stream.
    std::mt19937 rng(3);
    for (int i = 0; i < count; ++i) {
        // Lengths from 5 to 700 average about 352 bytes, so 400 messages come to roughly 141 000
        // bytes before framing.
        std::size_t len = std::uniform_int_distribution<std::size_t>(5, 700)(rng);
        // Every byte holds the message index cut to 8 bits, and put_u32_le writes the full index.
        // resize keeps the length at len whatever put_u32_le did to the size.
        Bytes m(len, static_cast<std::uint8_t>(i));
        put_u32_le(m, static_cast<std::uint32_t>(i));
        m.resize(len);
        Bytes framed = frame_message(m);
        out.insert(out.end(), framed.begin(), framed.end());
    }
    return out;
}

TEST(UdpPeer, DeliversEverythingOnceAndInOrderUnderLossAndReordering) {
    struct Case {
        const char* name;
        std::uint8_t version;
        double loss;
        double reorder;
    };
    // Loss applies only to first transmissions (see SimPath::send). Both directions get the same
    // loss and reorder shares.
    const Case cases[] = {
        {"clean, v1", 1, 0, 0},
        {"clean, v2", 2, 0, 0},
        {"5 % loss, v1", 1, 0.05, 0},
        {"5 % loss and reordering, v2", 2, 0.05, 0.1},
        {"20 % loss and reordering, v1", 1, 0.2, 0.1},
        {"20 % loss, v2", 2, 0.2, 0},
    };
    for (const Case& c : cases) {
        SimPair sim(c.version);
        sim.up.loss_first = sim.down.loss_first = c.loss;
        sim.up.reorder = sim.down.reorder = c.reorder;
        Bytes up_stream = message_stream(400);
        Bytes down_stream = message_stream(300);
        // Fed in pieces over time, as the match does.
        std::size_t up_at = 0, down_at = 0;
        Bytes up_received, down_received;
        // Gives up after 60 000 steps, which is 60 simulated seconds, if either stream is still
        // short.
        for (int i = 0; i < 60000 && (up_received.size() < up_stream.size() ||
                                      down_received.size() < down_stream.size());
             ++i) {
            // Every 10 ms up to 900 bytes are queued up and 700 bytes down, so the up stream needs
            // at least 157 feeds. min makes the last piece short and makes later feeds empty.
            if (i % 10 == 0) {
                std::size_t n = std::min<std::size_t>(900, up_stream.size() - up_at);
                sim.launcher->queue_stream(std::span(up_stream).subspan(up_at, n));
                up_at += n;
                std::size_t m = std::min<std::size_t>(700, down_stream.size() - down_at);
                sim.relay->queue_stream(std::span(down_stream).subspan(down_at, m));
                down_at += m;
            }
            sim.step();
            // Received bytes are drained after every step, so the final comparison sees each whole
            // stream in the order it arrived.
            up_received.insert(up_received.end(), sim.relay->rx_stream.begin(),
                               sim.relay->rx_stream.end());
            sim.relay->rx_stream.clear();
            down_received.insert(down_received.end(), sim.launcher->rx_stream.begin(),
                                 sim.launcher->rx_stream.end());
            sim.launcher->rx_stream.clear();
        }
        const UdpPeer& l = *sim.launcher;
        const UdpPeer& r = *sim.relay;
        EXPECT_FALSE(l.end_reason) << c.name;
        EXPECT_EQ(up_received, up_stream) << c.name;
        EXPECT_EQ(down_received, down_stream) << c.name;
        // Each new chunk one side sends is delivered exactly once on the other side.
        EXPECT_EQ(r.delivered, l.sent_new) << c.name;
        EXPECT_EQ(l.delivered, r.sent_new) << c.name;
        // The counters match what the network did.
        EXPECT_EQ(l.resent, sim.up.resends_seen) << c.name;
        EXPECT_EQ(r.resent, sim.down.resends_seen) << c.name;
        EXPECT_EQ(l.copies, sim.up.copies_seen) << c.name;
        // Version 1 sends no copies, so the duplicate counts can be compared one to one with the
        // paths' duplicate arrivals.
        if (c.version == 1) {
            EXPECT_EQ(l.copies, 0u) << c.name;
            EXPECT_EQ(r.duplicates, sim.up.duplicate_arrivals) << c.name;
            EXPECT_EQ(l.duplicates, sim.down.duplicate_arrivals) << c.name;
        }
        // Every chunk lost on the way was recovered by a resend or a copy.
        EXPECT_GE(l.resent + l.copies, sim.up.dropped) << c.name;
        if (c.loss == 0 && c.reorder == 0) {
            EXPECT_EQ(l.resent, 0u) << c.name;
            EXPECT_EQ(l.down_lost + l.reordered + r.down_lost + r.reordered, 0u) << c.name;
            EXPECT_EQ(r.duplicates, 0u) << c.name;
        } else if (c.reorder == 0) {
            // Without reordering nothing is judged reordered unless a copy came first, and the
            // receiver never counts more losses than the network made.
            EXPECT_LE(l.down_lost, sim.down.dropped) << c.name;
            EXPECT_LE(r.down_lost, sim.up.dropped) << c.name;
            // With first-send loss on both paths, the relay must notice some of it, either as loss
            // or as reordering.
            EXPECT_GT(r.down_lost + r.reordered, 0u) << c.name;
        } else {
            // With reordering on, some arrival must be judged reordered or out of order.
            EXPECT_GT(r.reordered + r.out_of_order, 0u) << c.name;
        }
    }
}

TEST(UdpPeer, DeadAfterElevenSendsWithGrowingTimeouts) {
    SimPair sim(1);
    sim.up.cut = true;  // the relay hears nothing
    Bytes chunk(100, 1);
    sim.launcher->queue_stream(chunk);
    while (!sim.launcher->end_reason && sim.clock.t < 60) sim.step();
    const UdpPeer& l = *sim.launcher;
    EXPECT_EQ(l.end_reason, std::optional<std::string>("dead"));
    // The one chunk goes out once as new and is then resent ten times, eleven sends in all, before
    // the peer gives up.
    EXPECT_EQ(l.sent_new, 1u);
    EXPECT_EQ(l.resent, 10u);
    // The cut path still counted all ten resends, even though it delivered none of them.
    EXPECT_EQ(sim.up.resends_seen, 10u);
    // The timer never waits more than 3 s, and the peer died within the sum of its timeouts.
    EXPECT_GT(sim.clock.t, 0.35 + 0.7 + 1.4 + 2.8 + 3.0 * 4);
    EXPECT_LT(sim.clock.t, 30.0);
    // Sequence 0, the only chunk, is left marked lost.
    EXPECT_EQ(l.lost.count(0), 1u);
}

TEST(UdpPeer, ResendTimesDoubleUpToThreeSeconds) {
    SimPair sim(1);
    sim.up.cut = true;
    std::vector<double> resend_times;
    sim.launcher->queue_stream(Bytes(10, 2));
    std::uint64_t seen = 0;
    // Records the time of each step in which resent grew. At 1 ms steps each resend is timed to
    // within 1 ms, which the 3 ms tolerance below covers.
    while (!sim.launcher->end_reason && sim.clock.t < 60) {
        sim.step();
        if (sim.launcher->resent != seen) {
            seen = sim.launcher->resent;
            resend_times.push_back(sim.clock.t);
        }
    }
    ASSERT_EQ(resend_times.size(), 10u);
    // The tail probe comes first (about 0.26 s), then the timer at 0.35 s, doubling to 3 s.
    EXPECT_NEAR(resend_times[0], 0.26, 0.003);
    EXPECT_NEAR(resend_times[1], 0.35, 0.003);
    // These are the gaps before resends 2 to 9. The 0.35 s timer doubles to 0.7, 1.4 and 2.8, then
    // stays capped at 3.0.
    const double gaps[] = {0.7, 1.4, 2.8, 3.0, 3.0, 3.0, 3.0, 3.0};
    for (std::size_t i = 2; i < resend_times.size(); ++i) {
        EXPECT_NEAR(resend_times[i] - resend_times[i - 1], gaps[i - 2], 0.003) << i;
    }
}

TEST(UdpPeer, StormStopsCopiesAndHoldsTheResendBudget) {
    SimPair sim(2);
    UdpPeer& l = *sim.launcher;
    EXPECT_TRUE(l.copies_on);
    sim.step();
    // The window holds 120 resends against 30 new chunks. At 5.5 s run_timers judges this a storm,
    // turns copies off and cuts the resend budget to 20.
    l.window_resends = 120;
    l.window_new = 30;
    sim.clock.t = 5.5;
    l.run_timers(sim.clock.t);
    EXPECT_TRUE(l.storm);
    EXPECT_FALSE(l.copies_on);
    EXPECT_EQ(l.resend_rate, 20);
    // A high send rate later does not raise the budget again.
    l.sent_new += 5000;
    sim.clock.t = 7;
    l.run_timers(sim.clock.t);
    EXPECT_EQ(l.resend_rate, 20);
    EXPECT_TRUE(l.storm);
    // With copies off, neither a small chunk nor a large one carries copies.
    l.queue_stream(Bytes(50, 3));
    l.queue_stream(Bytes(1200, 4));
    EXPECT_EQ(l.copies, 0u);
}

TEST(UdpPeer, NoStormBelowTheThresholds) {
    SimPair sim(2);
    UdpPeer& l = *sim.launcher;
    // 99 resends against 10 new chunks stay below the storm thresholds. The timer run still resets
    // the resend window to 0.
    l.window_resends = 99;
    l.window_new = 10;
    sim.clock.t = 5;
    l.run_timers(sim.clock.t);
    EXPECT_FALSE(l.storm);
    EXPECT_EQ(l.window_resends, 0u);
}

TEST(UdpPeer, AckBitsMarkLossAndAcknowledge) {
    SimPair sim(1);
    // No data reaches the relay, so no ack comes back and the chunks stay in flight until
    // process_ack is called by hand.
    sim.up.cut = true;
    UdpPeer& l = *sim.launcher;
    // The five 1200-byte pieces become five in-flight chunks, sequences 0 to 4.
    for (int i = 0; i < 5; ++i) l.queue_stream(Bytes(1200, static_cast<std::uint8_t>(i)));
    ASSERT_EQ(l.in_flight.size(), 5u);
    // ack 1 with bits 0b101: chunk 0 acknowledged (below base), 2 and 4 acknowledged, 1 and 3 lost.
    l.process_ack(1, 0b101, sim.clock.t);
    EXPECT_EQ(l.in_flight.size(), 2u);
    EXPECT_TRUE(l.in_flight.count(1));
    EXPECT_TRUE(l.in_flight.count(3));
    EXPECT_EQ(l.lost, (std::set<std::uint32_t>{1, 3}));
    // The third ack in a row with the same base and bits resends the base once.
    l.process_ack(1, 0b101, sim.clock.t);
    EXPECT_EQ(l.resent, 0u);
    l.process_ack(1, 0b101, sim.clock.t);
    EXPECT_EQ(l.resent, 1u);
    EXPECT_EQ(l.resent_seqs, (std::set<std::uint32_t>{1}));
    // Further repeats of the same ack do not resend the base again.
    l.process_ack(1, 0b101, sim.clock.t);
    l.process_ack(1, 0b101, sim.clock.t);
    EXPECT_EQ(l.resent, 1u);
}

TEST(UdpPeer, CopyBeforeItsChunkCountsAsReordered) {
    SimPair sim(2);
    UdpPeer& r = *sim.relay;
    Bytes bytes(10, 9);
    sim.clock.t = 1;
    // The first arrival of sequence 1 is passed with true and is accepted as new. The receiver
    // counts its chunk as lost on the way down and as filled in.
    EXPECT_TRUE(r.accept_data(1, bytes, true, sim.clock.t));
    EXPECT_EQ(r.down_lost, 1u);
    EXPECT_EQ(r.filled, 1u);
    sim.clock.t = 1.5;
    // The same sequence arriving later with false is refused as already held. The earlier loss is
    // taken back and counted as a reordering instead.
    EXPECT_FALSE(r.accept_data(1, bytes, false, sim.clock.t));
    EXPECT_EQ(r.down_lost, 0u);
    EXPECT_EQ(r.reordered, 1u);
    // A chunk far ahead is treated like a duplicate.
    EXPECT_FALSE(r.accept_data(5000, bytes, false, sim.clock.t));
}

TEST(UdpPeer, GatewaySummaryIsBoundedAndDoesNotCountAsTraffic) {
    SimPair sim(2);
    UdpPeer& l = *sim.launcher;
    // A gateway summary is this header followed by JSON text.
    Bytes g = du_header(kDuGatewaySummary, 99);
    std::string text = R"({"rx":5,"up_lost":1})";
    g.insert(g.end(), text.begin(), text.end());
    sim.clock.t = 2;
    l.handle_datagram(g, sim.clock.t);
    ASSERT_TRUE(l.server_report);
    EXPECT_EQ((*l.server_report)["up_lost"], 1);
    // Handling it changes neither the last-receive time nor the packet count.
    EXPECT_EQ(l.last_rx, 0);
    EXPECT_EQ(l.pkts_in, 0u);
    // Forty nested brackets are refused, and the refused summary clears the report kept from the
    // earlier one.
    Bytes deep = du_header(kDuGatewaySummary, 99);
    deep.insert(deep.end(), 40, '[');
    deep.insert(deep.end(), 40, ']');
    l.handle_datagram(deep, sim.clock.t);
    EXPECT_FALSE(l.server_report);
}

}  // namespace
}  // namespace tevra::core::nettest
