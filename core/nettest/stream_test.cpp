/*
 * Runs one simulated match against a relay and turns what it measured into a JSON record.
 * relay_stream_test connects through connect_transport, which tries a UDP hello first and falls
 * back to a TCP connect, and keeps the chosen line in a Transport. run_match then sends syncs,
 * pings and turns on their own timers over that Transport. It splits what comes back into framed
 * messages and passes them to Match::handle, which matches replies to the entries still waiting
 * and records their round trips. close_transport ends the line, write_results turns the Match
 * counters and the UdpPeer figures into the record, and the live state is updated at each phase.
 */
#include "core/nettest/stream_test.h"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "base/json_read.h"
#include "core/nettest/du_packet.h"
#include "core/nettest/measurements.h"
#include "core/nettest/udp_peer.h"
#include "platform/ipv4_socket.h"

namespace tevra::core::nettest {
namespace {

using Steady = std::chrono::steady_clock;

// Holds one hello reply datagram; udp_hello treats a receive that reports more than this as a
// failed receive.
constexpr std::size_t kHelloBuffer = 1600;
// Size of the stack buffer that each TCP read fills.
constexpr std::size_t kTcpPiece = 16384;
// A flooding relay must not hold the node thread: one pass reads at most this much over TCP.
constexpr std::size_t kMaxTcpBytesPerPass = 1 << 20;
// Time cap for one TCP read pass, counted from the start of the pass. The pass ends at this cap or
// at the byte cap, whichever comes first.
constexpr double kMaxTcpReadSecs = 0.02;
// Turns sent this long before the end of the match must have been delivered.
constexpr double kTurnDeliveryGrace = 2.0;

// Seconds elapsed since start on the steady clock, as a double.
double since(Steady::time_point start) {
    return std::chrono::duration<double>(Steady::now() - start).count();
}

// Truncates seconds to microseconds and never returns less than 1 µs, so a zero or negative wait
// still gives a positive timeout: 0.0004 s gives 400 µs and -1 s gives 1 µs.
std::chrono::microseconds micros(double secs) {
    return std::chrono::microseconds(std::max<long long>(static_cast<long long>(secs * 1e6), 1));
}

// Whole microseconds for a u64 field. The negated compare sends NaN, zero and negatives to 0, and
// values at or above 2^64 saturate; 1.2345678 s gives 1234567.
std::uint64_t micros_field(double now) {
    double us = std::trunc(now * 1e6);
    if (!(us > 0)) return 0;
    if (us >= 18446744073709551615.0) return UINT64_MAX;
    return static_cast<std::uint64_t>(us);
}

// Applies change under the NodeLive lock, and does nothing when the test was given no live state.
void set_live(NodeLive* live, auto&& change) {
    if (live) live->update(change);
}

// A sent turn waiting for echoes: when it was sent, and which recipients have not yet echoed it.
struct Turn {
    double sent = 0;
    std::uint8_t open = 0;  // bit (slot mod 8) per recipient still open
};

// What the match sends and receives, over UDP (a UdpPeer) or TCP.
struct Transport {
    // The socket for both transports; for UDP the SocketLink sends and receives through it.
    platform::Ipv4Socket socket;
    // UDP
    std::unique_ptr<SocketLink> link;
    // Counts from the start of the hello, so the peer's times share their origin with the hello.
    std::unique_ptr<SteadyPeerClock> clock;
    std::unique_ptr<UdpPeer> peer;
    // TCP
    Bytes tcp_out;
    // Bytes read but not yet split into messages; take_framed_messages consumes them in place.
    Bytes tcp_in;
    // Set once when the TCP line ends: "reset" on a socket error, "peer" on an orderly close, "us"
    // when closed here. Once it is set, send drops bytes and receive only sleeps.
    std::optional<std::string> tcp_end;

    // The transport counts as UDP exactly when a peer exists; connect_transport creates one only
    // after an answered hello.
    bool udp() const { return peer != nullptr; }

    std::optional<std::string> end_reason() const { return udp() ? peer->end_reason : tcp_end; }

    // The buffer where incoming stream bytes pile up. run_match compares its size before and after
    // receive to tell whether new bytes came.
    Bytes& received() { return udp() ? peer->rx_stream : tcp_in; }

    // Writes as much as the nonblocking socket takes and drops that prefix. On would-block the
    // rest stays for a later call; any other error marks the line reset, unless it has already
    // ended.
    void try_write() {
        if (tcp_out.empty()) return;
        std::error_code ec;
        std::size_t put = socket.write_some(tcp_out, ec);
        if (ec) {
            if (ec != std::errc::operation_would_block && !tcp_end) tcp_end = "reset";
            return;
        }
        tcp_out.erase(tcp_out.begin(), tcp_out.begin() + static_cast<std::ptrdiff_t>(put));
    }

    // UDP hands the bytes to the peer for chunking. TCP appends them to the outgoing buffer and
    // tries to flush it; once the line has ended the bytes are dropped.
    void send(std::span<const std::uint8_t> bytes) {
        if (udp()) {
            peer->queue_stream(bytes);
            return;
        }
        if (tcp_end) return;
        tcp_out.insert(tcp_out.end(), bytes.begin(), bytes.end());
        try_write();
    }

    // Waits up to `wait` seconds for data. For TCP the socket is made blocking with a read timeout
    // so the first read can wait, then nonblocking after the first data, so later reads only drain
    // what is already there.
    void receive(double wait) {
        if (udp()) {
            peer->poll(wait);
            return;
        }
        // Sleeping out the wait keeps the match loop paced after the TCP line has ended.
        if (tcp_end) {
            std::this_thread::sleep_for(micros(wait));
            return;
        }
        // Flushing first sends queued output even on passes that send nothing new.
        try_write();
        std::error_code ec;
        socket.set_nonblocking(false, ec);
        socket.set_read_timeout_us(micros(std::max(wait, 0.001)), ec);
        std::array<std::uint8_t, kTcpPiece> buf{};
        auto started = Steady::now();
        std::size_t total = 0;
        bool first = true;
        while (true) {
            std::error_code read_ec;
            std::size_t got = socket.read(buf, read_ec);
            if (read_ec) {
                if (read_ec != std::errc::timed_out) tcp_end = "reset";
                break;
            }
            // A zero-byte read is an orderly close by the relay.
            if (got == 0) {
                tcp_end = "peer";
                break;
            }
            tcp_in.insert(tcp_in.end(), buf.begin(),
                          buf.begin() + static_cast<std::ptrdiff_t>(got));
            total += got;
            if (first) {
                socket.set_nonblocking(true, ec);
                first = false;
            }
            // With 16384-byte pieces, 64 full reads reach the 1 MiB cap.
            if (total >= kMaxTcpBytesPerPass || since(started) > kMaxTcpReadSecs) break;
        }
        // The socket is left nonblocking so try_write, called from send, never blocks.
        socket.set_nonblocking(true, ec);
    }
};

// All the match state shared by sending, handle, second_report and write_results.
struct Match {
    std::uint8_t players = 2;
    double game_secs = 60;
    // Seeded with 1 only as a default; run_match reseeds it with a random value.
    TrafficGenerator gen{1};
    // Turns per second; next_turn_gap draws exponential gaps with this as the mean rate.
    double rate = 0.25;
    // Unanswered syncs, by number, with their send times. handle erases the answered ones, so
    // whatever is left at the end was never answered.
    std::map<std::uint32_t, double> syncs;
    std::uint32_t sync_counter = 0;
    std::map<std::uint32_t, double> pings;
    std::uint32_t ping_counter = 0;
    // Turns by id. An entry stays after all its echoes arrive, with open then 0.
    std::map<std::uint32_t, Turn> turns;
    std::uint32_t turn_counter = 0;
    // For each sender, the next message number expected from it, used to count gaps.
    std::map<std::uint8_t, std::uint32_t> senders;
    std::vector<double> sync_rtt, sync_at, ping_rtt, ping_at, turn_rtt;
    // The ticks as figures, not as a list: a relay may flood them.
    TickRun ticks;
    // Pauses between ticks since the previous per-second report.
    std::uint64_t window_pauses = 0;
    // parts counts recipient slots over all turns. back counts echoes that cleared an open bit,
    // and wrong counts echoes that cleared none. from_players counts 'NV' messages and from_gaps
    // the jumps in their numbers. big counts 0x13 messages, vturns counts 'VT' entries, and silent
    // sums the trailing byte of 0x0A messages.
    std::uint64_t parts = 0, back = 0, wrong = 0, from_players = 0, from_gaps = 0, big = 0,
                  vturns = 0, silent = 0;
    // Only the first 0x15 reply sets this.
    std::optional<double> join_reply_ms;
    double join_sent = 0;
    std::optional<nlohmann::json> closing_report;
    nlohmann::json timeline = nlohmann::json::array();
    // Where the current one-second window starts in sync_rtt and ping_rtt.
    std::size_t prev_sync = 0, prev_ping = 0;

    // The 16 after 0xFE is the length of the bytes that follow it: 'N', 'T', the four-byte n, the
    // eight-byte time and two zeros (2+4+8+2). handle reads n back at offset 2 of a kind-1 entry
    // that starts with 'N','T'.
    Bytes sync_message(std::uint32_t n, double now) const {
        Bytes m{0x17, 0x01, 0, 0, 0, 0};
        put_u32_le(m, n);
        m.push_back(0x09);
        m.push_back(0xFE);
        put_u16_le(m, 16);
        m.push_back('N');
        m.push_back('T');
        put_u32_le(m, n);
        put_u64_le(m, micros_field(now));
        m.push_back(0);
        m.push_back(0);
        return m;
    }

    // Draws a body length: 44 bytes with probability 0.8, 120 with 0.15, 540 with 0.05; u = 0.9
    // gives 120. Recipients are slots 2 to players, each marked open in the mask. With 4 players
    // the slots are 2, 3 and 4 and the mask is 0x1C.
    Bytes turn_message(double now) {
        double u = gen.draw();
        std::size_t body_len = u < 0.8 ? 44 : u < 0.95 ? 120 : 540;
        std::uint32_t id = turn_counter++;
        std::vector<std::uint8_t> slots;
        std::uint8_t mask = 0;
        for (int slot = 2; slot <= players; ++slot) {
            slots.push_back(static_cast<std::uint8_t>(slot));
            mask |= static_cast<std::uint8_t>(1u << (slot % 8));
        }
        turns[id] = {now, mask};
        parts += slots.size();
        Bytes body{'N', 'P'};
        put_u32_le(body, id);
        put_u64_le(body, micros_field(now));
        // The 'N','P', id and time header is 14 bytes, shorter than any drawn length, so the
        // padding only ever grows the body.
        body.resize(std::max(body.size(), body_len), 'G');
        for (std::uint8_t slot : slots) {
            body.push_back(0x01);
            body.push_back(slot);
            put_u32_le(body, id);
            // Each recipient adds 15 bytes after the padding: 0x01, the slot, the id and 9 zeros.
            body.resize(body.size() + 9, 0);
        }
        Bytes m{0x10, 0x01};
        put_u16_le(m, static_cast<std::uint16_t>(slots.size()));
        m.insert(m.end(), slots.begin(), slots.end());
        put_u16_le(m, static_cast<std::uint16_t>(body.size()));
        m.insert(m.end(), body.begin(), body.end());
        return m;
    }

    // Exponential gap -ln(1-u)/rate. The clamp keeps the log argument off zero when u is near 1.
    // At rate 0.25 and u = 0.5 the gap is ln 2 / 0.25 ≈ 2.77 s.
    double next_turn_gap() { return -std::log(std::max(1.0 - gen.draw(), 1e-9)) / rate; }

    void handle(const Bytes& m, double now) {
        if (m.empty()) return;
        switch (m[0]) {
            // Each 0x0A message counts as a tick. Its entry count is at byte 2; each entry is a
            // kind byte, a u16 length and a body clipped to the message end. Parsing stops when an
            // entry header no longer fits.
            case 0x0A: {
                if (m.size() < 3) return;
                if (ticks.add(now)) ++window_pauses;
                std::size_t n = m[2];
                std::size_t pos = 3;
                std::size_t read = 0;
                for (; read < n; ++read) {
                    if (pos + 3 > m.size()) break;
                    std::uint8_t kind = m[pos];
                    std::size_t len = read_u16_le(m, pos + 1);
                    std::size_t from = pos + 3;
                    std::size_t to = std::min(from + len, m.size());
                    std::span<const std::uint8_t> entry(m.data() + from, to - from);
                    // pos moves by the declared length even when the body was clipped, so the next
                    // header check fails and the loop ends.
                    pos = from + len;
                    if (kind == 1 && entry.size() >= 6 && entry[0] == 'N' && entry[1] == 'T') {
                        auto it = syncs.find(read_u32_le(entry, 2));
                        if (it != syncs.end()) {
                            sync_rtt.push_back((now - it->second) * 1000.0);
                            sync_at.push_back(now);
                            syncs.erase(it);
                        }
                    } else if (entry.size() >= 2 && entry[0] == 'V' && entry[1] == 'T') {
                        ++vturns;
                    }
                }
                // The byte after the entries is added to silent only when all n entries were read
                // and a byte remains.
                if (read == n && pos < m.size()) silent += m[pos];
                return;
            }
            // The sender is at byte 1, the number at bytes 9–12 and the tag at bytes 7–8. For 'NV'
            // the first number expected from a sender is 0, and each mismatch counts one gap
            // before it expects number+1. The numbers 0, 1, 3 give one gap, and 4 is expected
            // next.
            case 0x10: {
                if (m.size() < 13) return;
                std::uint8_t sender = m[1];
                std::uint32_t number = read_u32_le(m, 9);
                if (m[7] == 'N' && m[8] == 'V') {
                    auto [it, fresh] = senders.emplace(sender, 0);
                    if (number != it->second) ++from_gaps;
                    it->second = number + 1;
                    ++from_players;
                } else if (m[7] == 'N' && m[8] == 'R') {
                    auto it = turns.find(number);
                    // A turn echo counts only while the sender's bit is still open; clearing the
                    // bit makes a repeated echo count as wrong.
                    if (it != turns.end() && sender < 8 && (it->second.open >> sender) & 1u) {
                        it->second.open &= static_cast<std::uint8_t>(~(1u << sender));
                        ++back;
                        turn_rtt.push_back((now - it->second.sent) * 1000.0);
                    } else {
                        ++wrong;
                    }
                }
                return;
            }
            case 0x13: ++big; return;
            // A ping echo carries the ping number at bytes 1–4; an unknown or repeated number is
            // ignored.
            case 0x14: {
                if (m.size() < 5) return;
                auto it = pings.find(read_u32_le(m, 1));
                if (it != pings.end()) {
                    ping_rtt.push_back((now - it->second) * 1000.0);
                    ping_at.push_back(now);
                    pings.erase(it);
                }
                return;
            }
            case 0x15:
                if (!join_reply_ms) join_reply_ms = (now - join_sent) * 1000.0;
                return;
            // Everything after the first byte is the relay's closing report as JSON; an unparsable
            // report becomes {"bad": true}. In either case run_match stops on its next pass.
            case 0x7E: {
                auto value = parse_relay_json(std::span<const std::uint8_t>(m).subspan(1));
                closing_report = value ? *value : nlohmann::json{{"bad", true}};
                return;
            }
            default: return;
        }
    }

    // k is the second this report was scheduled for. The timeline row is [k, highest sync round
    // trip or null, mean ping or null, pauses in the window]. The live rtt and turn take the
    // window's medians and keep their previous values when the window is empty.
    void second_report(double k, double now, NodeLive* live) {
        std::span<const double> window_sync(sync_rtt.data() + prev_sync,
                                            sync_rtt.size() - prev_sync);
        std::span<const double> window_ping(ping_rtt.data() + prev_ping,
                                            ping_rtt.size() - prev_ping);
        nlohmann::json sync_max =
            window_sync.empty() ? nlohmann::json(nullptr) : rounded(quantile(window_sync, 1.0));
        nlohmann::json ping_mean = nullptr;
        if (!window_ping.empty()) {
            double sum = 0;
            for (double p : window_ping) sum += p;
            ping_mean = rounded(sum / static_cast<double>(window_ping.size()));
        }
        timeline.push_back({static_cast<std::uint64_t>(k), sync_max, ping_mean, window_pauses});
        std::optional<double> rtt_median, turn_median;
        if (!window_ping.empty()) rtt_median = quantile(window_ping, 0.5);
        if (!window_sync.empty()) turn_median = quantile(window_sync, 0.5);
        std::uint64_t all_pauses = ticks.pauses;
        set_live(live, [&](NodeLiveState& s) {
            s.secs = now;
            if (rtt_median) s.rtt = rtt_median;
            if (turn_median) s.turn = turn_median;
            s.pauses = all_pauses;
        });
        prev_sync = sync_rtt.size();
        prev_ping = ping_rtt.size();
        window_pauses = 0;
    }
};

// The UDP hello: the DU version and the round trip of the answered hello, or none after the
// give-up time. A receive that fails for another reason than the time limit (a closed port
// answers with ICMP, which Linux reports as a refused receive) waits out the rest of the resend
// slot instead of resending at once.
struct HelloAnswer {
    std::uint8_t version = 1;
    double syn_ms = 0;
};
// Sends the hello, then waits for a reply until the resend slot ends, and sends it again each slot
// until the give-up time. Datagrams that are not a hello reply for this session are skipped and
// the wait goes on. The round trip is timed from the latest send.
std::optional<HelloAnswer> udp_hello(platform::Ipv4Socket& socket, std::uint32_t session,
                                     Steady::time_point start, const NettestTimings& timings) {
    Bytes hello = hello_packet(session);
    std::array<std::uint8_t, kHelloBuffer> buf{};
    while (since(start) < timings.hello_give_up()) {
        double t_send = since(start);
        std::error_code ec;
        // A failed send is not checked; the slot still waits out its time.
        socket.send(hello, ec);
        double slot_end = t_send + timings.hello_resend();
        while (true) {
            double left = slot_end - since(start);
            if (left <= 0) break;
            std::error_code t_ec;
            socket.set_read_timeout_us(micros(std::max(left, 0.001)), t_ec);
            std::error_code r_ec;
            std::size_t got = socket.receive_datagram(buf, r_ec);
            if (r_ec || got > buf.size()) {
                if (r_ec != std::errc::timed_out) {
                    double rest = slot_end - since(start);
                    if (rest > 0) std::this_thread::sleep_for(micros(rest));
                }
                break;
            }
            std::span<const std::uint8_t> d(buf.data(), got);
            if (accepted_du_type(d, session) != std::optional<std::uint8_t>(kDuHelloReply))
                continue;
            return HelloAnswer{hello_reply_version(d), round1((since(start) - t_send) * 1000.0)};
        }
    }
    return std::nullopt;
}

void write_results(nlohmann::json& r, Match& m, Transport& t, double end_time,
                   const std::optional<std::string>& end_reason, double end_found, bool cancelled) {
    if (cancelled) r["cancelled"] = true;
    r["secs"] = rounded(end_time);
    r["players"] = static_cast<std::uint64_t>(m.players);
    nlohmann::json turn = sample_summary(m.sync_rtt);
    turn["sent"] = static_cast<std::uint64_t>(m.sync_counter);
    std::uint64_t missing_syncs = 0;
    // A sync counts as missing only when at least 15 later syncs were sent. With 100 sent, number
    // 84 is missing but 85 is not, which leaves about the last 1.5 s of syncs out.
    for (const auto& [seq, sent] : m.syncs) {
        if (static_cast<std::uint64_t>(seq) + 15 < m.sync_counter) ++missing_syncs;
    }
    turn["missing"] = missing_syncs;
    r["turn"] = turn;
    r["rtt"] = sample_summary(m.ping_rtt);
    r["hello_ms"] = m.join_reply_ms ? rounded(*m.join_reply_ms) : nlohmann::json(nullptr);
    double worst = std::max(quantile(m.ping_rtt, 1.0), quantile(m.sync_rtt, 1.0));
    // stall_ms appears only when the worst ping or sync round trip is above one second.
    if (worst > 1000) r["stall_ms"] = rounded(worst);
    r["ticks"] = m.ticks.figures(end_time, m.game_secs, m.vturns, m.silent);
    // Turns count their open recipients as missing only when sent more than 2 s before the
    // horizon. The horizon is the match end or the game length, whichever is earlier, and at least
    // 0.1 s: a 60 s game ending at 60.3 s counts turns sent before 58 s.
    double horizon = std::max(std::min(end_time, m.game_secs), 0.1);
    std::uint64_t open = 0;
    for (const auto& [id, turn_entry] : m.turns) {
        if (turn_entry.sent < horizon - kTurnDeliveryGrace)
            open += static_cast<std::uint64_t>(std::popcount(turn_entry.open));
    }
    r["proxy"] = {
        {"sent", static_cast<std::uint64_t>(m.turn_counter)},
        {"parts", m.parts},
        {"back", m.back},
        {"wrong", m.wrong},
        {"missing", open},
        {"rtt", sample_summary(m.turn_rtt)},
        {"from_players", m.from_players},
        {"from_gaps", m.from_gaps},
        {"big", m.big},
    };
    r["tl"] = m.timeline;
    if (m.closing_report) r["server"] = *m.closing_report;
    if (end_reason) r["cut"] = {{"at", rounded(end_found)}, {"why", *end_reason}};
    if (t.udp()) {
        const UdpPeer& p = *t.peer;
        nlohmann::json du = nlohmann::json::object();
        du["ver"] = static_cast<std::uint64_t>(p.du_ver);
        du["tx"] = p.sent_new;
        du["rx"] = p.delivered;
        du["resent"] = p.resent;
        du["copies"] = p.copies;
        du["filled"] = p.filled;
        nlohmann::json gw = p.server_report ? *p.server_report : nlohmann::json(nullptr);
        auto gw_count = [&](const char* key) { return base::unsigned_of(base::member(gw, key)); };
        // Upstream loss comes from the gateway's "up_lost" when its report has one. Otherwise it
        // is the larger of the lost and resent sequence sets. It is divided by the gateway's "rx"
        // or else sent_new, with a floor of 1: 5 lost over 200 gives 2.5%.
        auto gw_lost = gw_count("up_lost");
        std::uint64_t up_lost =
            gw_lost ? *gw_lost : std::max<std::uint64_t>(p.lost.size(), p.resent_seqs.size());
        std::uint64_t base = gw_count("rx").value_or(p.sent_new);
        if (base == 0) base = 1;
        du["up_lost"] = up_lost;
        du["up_loss_pct"] =
            rounded(static_cast<double>(up_lost) * 100.0 / static_cast<double>(base));
        du["up_from"] = gw_lost ? "gateway" : "acks";
        du["gw"] = gw;
        du["down_lost"] = p.down_lost;
        // A floor of 1 keeps the downstream percentages finite when nothing was delivered.
        double delivered = static_cast<double>(std::max<std::uint64_t>(p.delivered, 1));
        du["down_loss_pct"] = rounded(static_cast<double>(p.down_lost) * 100.0 / delivered);
        du["reordered"] = p.reordered;
        du["reorder_pct"] = rounded(static_cast<double>(p.reordered) * 100.0 / delivered);
        du["srtt_ms"] = rounded(p.srtt * 1000.0);
        du["max_rtt_ms"] = p.max_rtt_ms;
        du["pkts_in"] = p.pkts_in;
        du["pkts_out"] = p.pkts_out;
        du["budget_skip"] = p.budget_skip;
        du["kb_in"] = p.bytes_in / 1024;
        du["kb_out"] = p.bytes_out / 1024;
        du["storm"] = p.storm;
        r["du"] = du;
    }
    write_verdict(r);
}

// Connects to the relay: UDP when it answers the hello, else TCP. Notes the transport in `r`;
// false when neither connects.
bool connect_transport(const StreamTestInput& in, Transport& t, nlohmann::json& r) {
    const NettestTimings& timings = in.timings;
    platform::Ipv4Endpoint relay{in.ip, in.port};
    {
        std::error_code ec;
        platform::Ipv4Socket udp = platform::Ipv4Socket::udp_connected(relay, ec);
        if (udp.is_open()) {
            std::uint32_t session = draw_session_id();
            auto start = Steady::now();
            if (auto answer = udp_hello(udp, session, start, timings)) {
                udp.set_nonblocking(true, ec);
                r["transport"] = "udp";
                r["du_ver"] = static_cast<std::uint64_t>(answer->version);
                r["syn_ms"] = answer->syn_ms;
                // The link is built on t.socket after the move, not on the local udp.
                t.socket = std::move(udp);
                t.link = std::make_unique<SocketLink>(t.socket);
                // The peer clock starts when the hello started, so its times include the hello.
                t.clock = std::make_unique<SteadyPeerClock>(start);
                t.peer = std::make_unique<UdpPeer>(*t.link, *t.clock, session, answer->version,
                                                   timings.peer_silence_limit());
                return true;
            }
        }
    }
    std::error_code ec;
    auto limit = std::chrono::milliseconds(
        std::max<long long>(static_cast<long long>(timings.tcp_connect_timeout() * 1000), 1));
    t.socket = platform::Ipv4Socket::tcp_connect(relay, limit, ec);
    if (!t.socket.is_open()) return false;
    t.socket.set_no_delay(ec);
    t.socket.set_nonblocking(true, ec);
    r["transport"] = "tcp";
    r["syn_ms"] = nullptr;
    return true;
}

// How a match ended: when (seconds since its start), why when the relay or the line ended it,
// when that was found, and whether the player cancelled.
struct MatchEnd {
    double time = 0;
    std::optional<std::string> reason;
    double found = 0;
    bool cancelled = false;
};

// Plays the match over `t`: the opening and join, then syncs, pings and turns at the game's pace
// while reading what comes back, until the match's end, the relay's closing report, a cut, a
// silence or a cancel.
MatchEnd run_match(const StreamTestInput& in, Transport& t, Match& m) {
    const NettestTimings& timings = in.timings;
    // With no cancel flag the match cannot be cancelled.
    auto cancelled = [&] { return in.cancel && in.cancel->load(); };
    auto match_start = Steady::now();
    auto clock = [&] { return since(match_start); };
    m.players = in.players;
    m.game_secs = timings.match_length(in.game_secs);
    m.rate = turn_rate(in.players);
    m.gen = TrafficGenerator(draw_random_u64() | 1);
    std::uint64_t join_random = draw_random_u64();
    {
        // The opening and the framed join leave in one send. The join is 0x15, the low random bits
        // with bit 0 set, a zero u32, the random value shifted right by 8 and a zero byte.
        auto opening = match_opening(in.players, in.game_secs);
        Bytes first(opening.begin(), opening.end());
        Bytes join{0x15};
        put_u32_le(join, static_cast<std::uint32_t>(join_random) | 1u);
        put_u32_le(join, 0);
        put_u64_le(join, join_random >> 8);
        join.push_back(0);
        Bytes framed = frame_message(join);
        first.insert(first.end(), framed.begin(), framed.end());
        // join_sent is taken just before sending, so hello_ms measures from here to the first 0x15
        // reply.
        m.join_sent = clock();
        t.send(first);
    }
    // The first sync is due at 0.05 s and then every 0.1 s, pings at 0.1 s and then every 0.25 s,
    // turns at exponential gaps, and reports every second.
    double next_turn = m.next_turn_gap();
    double next_sync = 0.05;
    double next_ping = 0.1;
    double next_report = 1.0;
    // The loop ends at the game length plus the hard-end allowance even without a closing report.
    // Sending stops 0.2 s before the game's end, while receiving goes on.
    double hard_end = m.game_secs + timings.hard_end_after_match();
    double send_limit = m.game_secs - 0.2;
    double last_receive = 0;
    MatchEnd end;

    while (true) {
        double now = clock();
        if (cancelled()) {
            end.cancelled = true;
            break;
        }
        if (now > hard_end || m.closing_report) break;
        if (now < send_limit) {
            // The loops catch up: a pass that comes 0.3 s late sends three syncs at once, each
            // stamped with the same now.
            while (now >= next_sync) {
                std::uint32_t n = m.sync_counter++;
                m.syncs[n] = now;
                t.send(frame_message(m.sync_message(n, now)));
                next_sync += 0.1;
            }
            while (now >= next_ping) {
                std::uint32_t n = m.ping_counter++;
                m.pings[n] = now;
                Bytes ping{0x14};
                put_u32_le(ping, n);
                t.send(frame_message(ping));
                next_ping += 0.25;
            }
            while (now >= next_turn) {
                t.send(frame_message(m.turn_message(now)));
                next_turn += m.next_turn_gap();
            }
        }
        // The wait runs until the next sync or ping, clamped between 1 and 10 ms; the next turn is
        // not part of it. With the next sync 4 ms away it waits 4 ms, and with it 50 ms away it
        // waits 10 ms.
        double wait = std::clamp(std::min(next_sync, next_ping) - now, 0.001, 0.01);
        // Only bytes that arrive now are a sign of life: the unfinished message an earlier pass
        // left behind is not, or a relay that stops in the middle of a message would never be
        // found silent.
        std::size_t left_over = t.received().size();
        t.receive(wait);
        now = clock();
        Bytes& received = t.received();
        if (received.size() > left_over) last_receive = now;
        for (const Bytes& message : take_framed_messages(received)) m.handle(message, now);
        // When a closing report has already come, the line's end is not recorded as a cut, but the
        // time it was found still is.
        if (auto reason = t.end_reason()) {
            if (!m.closing_report) end.reason = reason;
            end.found = now;
            break;
        }
        // Silence is checked only after the grace time; last_receive starts at 0.
        if (now > timings.silence_grace() && now - last_receive > timings.silence_limit()) {
            end.reason = "silent";
            end.found = now;
            break;
        }
        // At most one report per pass; when a pass spans several seconds, the missed reports
        // follow on later passes.
        if (now >= next_report) {
            m.second_report(next_report, now, in.live);
            next_report += 1.0;
        }
    }
    end.time = clock();
    return end;
}

// Ends the line as the game does: over UDP the end packet, repeated until the relay's report
// comes (unless the line already ended), over TCP a shutdown.
void close_transport(Transport& t, const MatchEnd& end, const NettestTimings& timings) {
    if (t.udp()) {
        if (!end.reason && !t.peer->end_reason) {
            Bytes end_bytes = end_packet(t.peer->session);
            for (int attempt = 0; attempt < 4 && !t.peer->server_report; ++attempt) {
                t.link->send(end_bytes);
                auto sent = Steady::now();
                while (!t.peer->server_report && since(sent) < timings.end_packet_wait()) {
                    t.peer->poll(0.02);
                }
            }
        }
        // close sends byes only when the peer has not already ended.
        t.peer->close("us");
    } else {
        if (!t.tcp_end) t.tcp_end = "us";
        t.socket.shutdown_both();
    }
}

}  // namespace

// 4 players give 2.0 turns per second, 6 give 3.4, and any other count gives 0.25.
double turn_rate(std::uint8_t players) {
    if (players == 4) return 2.0;
    if (players == 6) return 3.4;
    return 0.25;
}

nlohmann::json relay_stream_test(StreamTestInput in) {
    nlohmann::json r = std::move(in.record);
    // A record that is not an object is replaced by an empty one before keys are added.
    if (!r.is_object()) r = nlohmann::json::object();
    set_live(in.live, [](NodeLiveState& s) { s.phase = "connect"; });

    Transport t;
    if (!connect_transport(in, t, r)) {
        r["transport"] = "none";
        r["verdict"] = "down";
        r["why"] = {"no_answer"};
        set_live(in.live, [](NodeLiveState& s) {
            s.phase = "done";
            s.transport = "none";
        });
        return r;
    }
    std::string transport_name = t.udp() ? "udp" : "tcp";
    set_live(in.live, [&](NodeLiveState& s) {
        s.phase = "game";
        s.transport = transport_name;
    });

    Match m;
    const MatchEnd end = run_match(in, t, m);
    // Closing before writing lets a relay report that answers the end packet reach du.gw.
    close_transport(t, end, in.timings);
    write_results(r, m, t, end.time, end.reason, end.found, end.cancelled);
    set_live(in.live, [&](NodeLiveState& s) {
        s.phase = "done";
        s.secs = end.time;
    });
    // The socket is closed only after write_results has read the peer's figures.
    t.socket.close();
    return r;
}

}  // namespace tevra::core::nettest
