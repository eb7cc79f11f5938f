/*
 * Runs one fake relay node on its own thread: a UDP socket and a TCP listener that share one port
 * number, plus an optional throughput listener. UDP "DU" pings and hellos are answered directly. A
 * hello opens a session whose UdpPeer carries a reliable stream over a MailboxLink, and a
 * RelayMatch turns that stream into match traffic. Each TCP connection feeds a RelayMatch of its
 * own. Replies wait in queues shaped by the delay, jitter, loss, reorder, cut and hostility
 * options. Counters are copied under stats_mutex on every loop pass, so stats() can read them from
 * another thread.
 */
#include "tests/support/fake_relay.h"

#include <algorithm>
#include <array>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <vector>

#include "core/nettest/du_packet.h"
#include "core/nettest/udp_peer.h"
#include "platform/ipv4_socket.h"

namespace tevra::test {

using core::nettest::Bytes;
using platform::Ipv4Endpoint;
using platform::Ipv4Socket;
using Steady = std::chrono::steady_clock;

namespace {

// Hellos beyond kMaxSessions get no answer. kMaxTcp caps match connections and throughput
// connections separately; connections over the cap are accepted, counted, then dropped.
constexpr std::size_t kMaxSessions = 64;
constexpr std::size_t kMaxTcp = 32;

double secs_since(Steady::time_point t) {
    return std::chrono::duration<double>(Steady::now() - t).count();
}

// 11 bytes: the 7-byte header ('D', 'U', type, u32 session) plus the u32 sequence number at offset
// 7 that the loss knobs read.
bool is_data_type(std::span<const std::uint8_t> d) {
    return d.size() >= 11 && d[0] == 'D' && d[1] == 'U' &&
           (d[2] == core::nettest::kDuData || d[2] == core::nettest::kDuDataCopies);
}

// The relay's side of one simulated match, whatever carries it: parses the launcher's stream and
// produces the relay's stream (join reply, ping echoes, relayed turns, ticks echoing syncs, other
// players' messages, the closing report).
class RelayMatch {
public:
    // o_ refers to the relay's own options, and every match lives inside the relay's Impl.
    RelayMatch(const FakeRelayOptions& o, Steady::time_point start) : o_(o), start_(start) {}

    // Launcher stream bytes in; relay stream bytes to send are appended to `out`.
    void feed(std::span<const std::uint8_t> bytes, FakeRelayStats& stats, Bytes& out) {
        // Stamped on every feed, even an empty one; the closing report measures quiet from here.
        last_in_ = secs_since(start_);
        in_.insert(in_.end(), bytes.begin(), bytes.end());
        // The stream opens with a 10-byte header whose byte 5 is the player count. It is consumed
        // once; until all 10 bytes have arrived nothing else is parsed.
        if (!opened_) {
            if (in_.size() < 10) return;
            players_ = in_[5];
            in_.erase(in_.begin(), in_.begin() + 10);
            opened_ = true;
        }
        for (Bytes& m : core::nettest::take_framed_messages(in_)) {
            if (m.empty()) continue;
            switch (m[0]) {
                case 0x15: emit(out, Bytes{0x15, 0x00}); break;
                // A sync's u32 at offset 6 waits to be echoed in a later tick. It is counted even
                // when the 4096-entry queue is full and the value is dropped.
                case 0x17:
                    if (m.size() >= 10) {
                        ++stats.syncs;
                        if (pending_syncs_.size() < 4096)
                            pending_syncs_.push_back(core::nettest::read_u32_le(m, 6));
                    }
                    break;
                case 0x14:
                    if (m.size() >= 5) {
                        ++stats.match_pings;
                        emit(out, Bytes(m.begin(), m.begin() + 5));
                    }
                    break;
                // Layout: u16 recipient count at 2, one byte per recipient from 4, two more bytes,
                // then a body whose u32 id sits 2 bytes in. With count = 2, body_at = 8, the id is
                // read at 10, and the message needs at least 14 bytes. Each recipient gets a
                // 13-byte "NR" message carrying its byte and that id.
                case 0x10: {
                    if (m.size() < 4) break;
                    ++stats.turns;
                    std::size_t count = core::nettest::read_u16_le(m, 2);
                    std::size_t body_at = 4 + count + 2;
                    if (body_at + 6 > m.size()) break;
                    std::uint32_t id = core::nettest::read_u32_le(m, body_at + 2);
                    for (std::size_t i = 0; i < count; ++i) {
                        Bytes r{0x10, m[4 + i], 0, 0, 0, 0, 0, 'N', 'R'};
                        core::nettest::put_u32_le(r, id);
                        emit(out, r);
                    }
                    break;
                }
                default: break;
            }
        }
    }

    // Time-driven output: ticks ten times a second, other players' messages, the closing report.
    void tick(Bytes& out) {
        // No ticks before the header, none while silent, and none at all once the closing report
        // is out.
        if (!opened_ || o_.stream_silent || report_sent_) return;
        double now = secs_since(start_);
        double pause_from = static_cast<double>(o_.pause_at.count()) / 1000;
        double pause_to = pause_from + static_cast<double>(o_.pause_for.count()) / 1000;
        // Catches up on every missed 0.1 s slot, one tick per slot. With pause_at 2000 ms and
        // pause_for 500 ms, the slots at 2.0 to 2.4 s are skipped. A negative pause_at disables
        // pausing.
        while (now >= next_tick_) {
            bool paused =
                o_.pause_at.count() >= 0 && next_tick_ >= pause_from && next_tick_ < pause_to;
            next_tick_ += 0.1;
            if (paused) continue;
            // At most 200 syncs go into one tick, so the count fits its single byte. Each entry is
            // 1, u16 6, 'N', 'T', then the u32; the rest wait for later ticks.
            std::size_t n = std::min<std::size_t>(pending_syncs_.size(), 200);
            Bytes t{0x0A, 0x00, static_cast<std::uint8_t>(n)};
            for (std::size_t i = 0; i < n; ++i) {
                t.push_back(1);
                core::nettest::put_u16_le(t, 6);
                t.push_back('N');
                t.push_back('T');
                core::nettest::put_u32_le(t, pending_syncs_[i]);
            }
            pending_syncs_.erase(pending_syncs_.begin(),
                                 pending_syncs_.begin() + static_cast<std::ptrdiff_t>(n));
            t.push_back(0);
            emit(out, t);
        }
        // With two or more players, an "NV" message with a rising sequence number goes out every
        // 0.5 s, starting at 0.3 s.
        if (players_ >= 2 && now >= next_nv_) {
            next_nv_ = now + 0.5;
            Bytes nv{0x10, 2, 0, 0, 0, 0, 0, 'N', 'V'};
            core::nettest::put_u32_le(nv, nv_seq_++);
            emit(out, nv);
        }
        // Sent once, only after the launcher has sent something and has then been quiet for longer
        // than report_after_quiet. Because it sets report_sent_, it also ends all later ticks.
        if (!o_.closing_report.empty() && last_in_ > 0 &&
            now - last_in_ > static_cast<double>(o_.report_after_quiet.count()) / 1000) {
            Bytes r{0x7E};
            r.insert(r.end(), o_.closing_report.begin(), o_.closing_report.end());
            emit(out, r);
            report_sent_ = true;
        }
    }

    bool opened() const { return opened_; }

private:
    // Every relay message is length-framed here; stream_silent swallows all of them, including
    // feed's direct answers.
    void emit(Bytes& out, const Bytes& message) {
        if (o_.stream_silent) return;
        Bytes framed = core::nettest::frame_message(message);
        out.insert(out.end(), framed.begin(), framed.end());
    }

    const FakeRelayOptions& o_;
    Steady::time_point start_;
    Bytes in_;
    bool opened_ = false;
    std::uint8_t players_ = 0;
    std::vector<std::uint32_t> pending_syncs_;
    // Times in seconds since start_.
    double next_tick_ = 0.1;
    double next_nv_ = 0.3;
    std::uint32_t nv_seq_ = 0;
    double last_in_ = 0;
    bool report_sent_ = false;
};

}  // namespace

// Only the relay thread touches the sockets and sessions. The one exception is stats, which is
// read under stats_mutex.
struct FakeRelay::Impl {
    struct Outgoing {
        Steady::time_point due;
        Ipv4Endpoint to;
        Bytes bytes;
    };

    // The session's datagrams: received ones wait in `inbox`; sent ones go through the relay's
    // loss, reorder and delay knobs.
    struct MailboxLink final : core::nettest::DatagramLink {
        Impl* relay = nullptr;
        Ipv4Endpoint client;
        std::deque<Bytes> inbox;
        // Sequence numbers already sent once: loss_first can drop only a datagram's first
        // transmission, and retransmissions always pass.
        std::set<std::uint32_t> seen_down;
        bool muted = false;
        bool send(std::span<const std::uint8_t> d) override {
            // A muted link reports success, so the peer keeps behaving as if its datagrams went
            // out.
            if (muted) return true;
            relay->send_session_datagram(*this, d);
            return true;
        }
        std::optional<std::size_t> receive(std::span<std::uint8_t> out, double) override {
            if (inbox.empty()) return std::nullopt;
            Bytes d = std::move(inbox.front());
            inbox.pop_front();
            // An oversized datagram has already been popped, so it is discarded rather than
            // retried.
            if (d.size() > out.size()) return std::nullopt;
            std::copy(d.begin(), d.end(), out.begin());
            return d.size();
        }
    };

    struct UdpSession {
        Steady::time_point start = Steady::now();
        MailboxLink link;
        core::nettest::SteadyPeerClock clock{Steady::now()};
        std::unique_ptr<core::nettest::UdpPeer> peer;
        std::unique_ptr<RelayMatch> match;
        std::set<std::uint32_t> seen_up;
        // At most one datagram is held back for reordering, with held_at marking when it was
        // taken.
        std::optional<Bytes> held;
        Steady::time_point held_at;
        bool cut_done = false;
        bool counted = false;
        std::uint64_t dropped_up = 0;
    };

    struct TcpSession {
        Ipv4Socket socket;
        Steady::time_point start = Steady::now();
        std::unique_ptr<RelayMatch> match;
        std::deque<std::pair<Steady::time_point, Bytes>> delayed;
        Bytes out;
        bool done = false;
        bool counted = false;
        // The hostile side: the next junk or random bytes (seconds into the match), whether the
        // one-off broken frame went out, and after it nothing more does.
        double next_hostile = 0.1;
        bool broken_frame_sent = false;
        bool mute = false;
        Steady::time_point next_trickle = Steady::now();
    };

    struct ThroughputConn {
        Ipv4Socket socket;
        Bytes request;
        std::uint64_t left = 0;
        bool answering = false;
        Steady::time_point start = Steady::now();
    };

    FakeRelayOptions o;
    Ipv4Socket udp;
    Ipv4Socket tcp;
    Ipv4Socket prb;
    std::uint32_t ip = 0;
    std::uint16_t port = 0;
    std::uint16_t prb_port = 0;
    std::mt19937 rng;
    std::deque<Outgoing> outgoing;
    // Keyed by the sender's address and port packed together with the session id, so the same id
    // from two client endpoints makes two sessions.
    std::map<std::pair<std::uint64_t, std::uint32_t>, UdpSession> sessions;
    std::vector<std::unique_ptr<TcpSession>> tcp_sessions;
    std::vector<std::unique_ptr<ThroughputConn>> prb_conns;
    std::map<std::uint32_t, int> burst_counts;
    mutable std::mutex stats_mutex;
    FakeRelayStats stats;
    FakeRelayStats closed;  // delivered/duplicates of sessions already gone
    std::jthread thread;

    double chance() { return std::uniform_real_distribution<double>(0, 1)(rng); }

    // echo_delay plus a uniform 0 to jitter ms, so 5 ms with 10 ms of jitter is due 5 to 15 ms
    // from now.
    Steady::time_point due_time() {
        auto delay = o.echo_delay;
        if (o.jitter.count() > 0) {
            delay += std::chrono::milliseconds(
                std::uniform_int_distribution<long long>(0, o.jitter.count())(rng));
        }
        return Steady::now() + delay;
    }

    void send_later(const Ipv4Endpoint& to, Bytes bytes) {
        // Once more than 100000 datagrams are queued, new ones are dropped without a count.
        if (outgoing.size() > 100000) return;
        outgoing.push_back({due_time(), to, std::move(bytes)});
    }

    void send_session_datagram(MailboxLink& link, std::span<const std::uint8_t> d) {
        UdpSession& s = session_of(link);
        if (is_data_type(d)) {
            std::uint32_t seq = core::nettest::read_u32_le(d, 7);
            if (link.seen_down.insert(seq).second && chance() < o.loss_first) {
                std::lock_guard lock(stats_mutex);
                ++stats.dropped_down;
                return;
            }
        }
        Bytes bytes(d.begin(), d.end());
        // The first datagram picked by reorder is held back. The next one sent goes out first and
        // the held one follows. If nothing follows within 30 ms, service_udp_session releases it
        // alone.
        if (!s.held && o.reorder > 0 && chance() < o.reorder) {
            s.held = std::move(bytes);
            s.held_at = Steady::now();
            std::lock_guard lock(stats_mutex);
            ++stats.held_back;
            return;
        }
        send_later(link.client, std::move(bytes));
        if (s.held) {
            send_later(link.client, std::move(*s.held));
            s.held.reset();
        }
    }

    // What a hostile or broken node may send a client besides its answers.
    void send_noise(const Ipv4Endpoint& to, std::uint32_t session, std::uint8_t answer_type) {
        // The noise cycles through four kinds: random bytes, a header cut to 3 bytes, the right
        // type for session + 1, and an unknown type 0xEE for the right session.
        for (int i = 0; i < o.noise_before_answers; ++i) {
            Bytes noise;
            switch (i % 4) {
                case 0:
                    // Short enough for every reply buffer of the client: a longer datagram counts
                    // as a failed receive there, which ends a ping's wait.
                    noise.resize(std::uniform_int_distribution<std::size_t>(0, 64)(rng));
                    for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
                    break;
                case 1: noise = {'D', 'U', answer_type}; break;
                case 2: noise = core::nettest::du_header(answer_type, session + 1); break;
                default: noise = core::nettest::du_header(0xEE, session); break;
            }
            send_later(to, std::move(noise));
        }
    }

    // A linear scan, which keeps sessions free of back pointers; a link with no session aborts.
    UdpSession& session_of(MailboxLink& link) {
        for (auto& [key, s] : sessions) {
            if (&s.link == &link) return s;
        }
        std::abort();  // a link always belongs to a live session
    }

    void handle_udp(std::span<const std::uint8_t> d, const Ipv4Endpoint& from) {
        if (!o.udp_answers || d.size() < 7 || d[0] != 'D' || d[1] != 'U') return;
        std::uint8_t type = d[2];
        std::uint32_t session = core::nettest::read_u32_le(d, 3);
        auto key =
            std::make_pair((static_cast<std::uint64_t>(from.address) << 16) | from.port, session);
        if (type == core::nettest::kDuPing) {
            // A ping with high nibble 0xB at byte 10 is a burst packet and is counted apart from
            // plain pings.
            bool burst = d.size() >= 11 && (d[10] >> 4) == 0xB;
            {
                std::lock_guard lock(stats_mutex);
                burst ? ++stats.burst_packets : ++stats.pings;
            }
            if (!o.answer_pings) return;
            // The post-increment answers the burst packets counted 0 to burst_answers - 1; with
            // burst_answers = 3, the fourth packet goes unanswered. Once 1024 sessions are
            // tracked, bursts are no longer limited.
            if (burst && burst_counts.size() < 1024 && burst_counts[session]++ >= o.burst_answers)
                return;
            send_noise(from, session, core::nettest::kDuPingReply);
            Bytes reply = core::nettest::du_header(core::nettest::kDuPingReply, session);
            // Echoes ping bytes 7 to 10, padding with zeros when the ping is shorter.
            for (std::size_t i = 7; i < 11; ++i) reply.push_back(i < d.size() ? d[i] : 0);
            send_later(from, std::move(reply));
            return;
        }
        if (type == core::nettest::kDuHello) {
            {
                std::lock_guard lock(stats_mutex);
                ++stats.hellos;
            }
            if (!o.answer_hello) return;
            // A repeated hello reuses its session and is answered again, so a lost hello reply can
            // be retried.
            if (!sessions.count(key)) {
                if (sessions.size() >= kMaxSessions) return;
                UdpSession& s = sessions[key];
                s.link.relay = this;
                s.link.client = from;
                // Version 2 only when the reply carries a version byte and hello_version is at
                // least 2.
                std::uint8_t version = o.hello_reply_size > 7 && o.hello_version >= 2 ? 2 : 1;
                s.peer =
                    std::make_unique<core::nettest::UdpPeer>(s.link, s.clock, session, version);
                // So that packets the peer does not handle itself, such as End, reach
                // service_udp_session.
                s.peer->keep_other_datagrams = true;
                s.match = std::make_unique<RelayMatch>(o, Steady::now());
                std::lock_guard lock(stats_mutex);
                ++stats.udp_sessions;
            }
            send_noise(from, session, core::nettest::kDuHelloReply);
            Bytes reply = core::nettest::du_header(core::nettest::kDuHelloReply, session);
            // A reply longer than 7 bytes carries hello_version right after the header and is
            // zero-padded to hello_reply_size.
            if (o.hello_reply_size > 7) {
                reply.push_back(o.hello_version);
                reply.resize(o.hello_reply_size, 0);
            }
            send_later(from, std::move(reply));
            return;
        }
        // Any other packet needs an existing session. At most 4096 wait in the inbox; later ones
        // are dropped.
        auto it = sessions.find(key);
        if (it == sessions.end()) return;
        UdpSession& s = it->second;
        if (is_data_type(d)) {
            std::uint32_t seq = core::nettest::read_u32_le(d, 7);
            if (s.seen_up.insert(seq).second && chance() < o.loss_first) {
                ++s.dropped_up;
                std::lock_guard lock(stats_mutex);
                ++stats.dropped_up;
                return;
            }
        }
        if (s.link.inbox.size() < 4096) s.link.inbox.emplace_back(d.begin(), d.end());
    }

    void service_udp_session(UdpSession& s) {
        core::nettest::UdpPeer& peer = *s.peer;
        peer.poll(0);
        while (!peer.other_datagrams.empty()) {
            Bytes d = std::move(peer.other_datagrams.front());
            peer.other_datagrams.pop_front();
            if (d[2] == core::nettest::kDuEnd && !s.link.muted) {
                {
                    std::lock_guard lock(stats_mutex);
                    ++stats.end_packets;
                }
                if (o.gateway_summary) {
                    Bytes g =
                        core::nettest::du_header(core::nettest::kDuGatewaySummary, peer.session);
                    // rx also counts the datagrams dropped on the way up: 90 delivered and 10
                    // dropped gives {"rx":100,"up_lost":10}.
                    std::string text = "{\"rx\":" + std::to_string(peer.delivered + s.dropped_up) +
                                       ",\"up_lost\":" + std::to_string(s.dropped_up) + "}";
                    g.insert(g.end(), text.begin(), text.end());
                    send_later(s.link.client, std::move(g));
                }
            }
        }
        if (!peer.rx_stream.empty()) {
            Bytes in = std::move(peer.rx_stream);
            peer.rx_stream.clear();
            Bytes out;
            s.match->feed(in, stats_for_match(), out);
            // A muted session still feeds its match, so the counters keep moving, but the output
            // is thrown away.
            if (!s.link.muted) peer.queue_stream(out);
        }
        Bytes out;
        s.match->tick(out);
        if (!out.empty() && !s.link.muted) peer.queue_stream(out);
        if (s.held && Steady::now() - s.held_at > std::chrono::milliseconds(30)) {
            send_later(s.link.client, std::move(*s.held));
            s.held.reset();
        }
        // The cut happens once, cut_after from the session's start and only after the stream's
        // header. Silent mutes the link; any other cut closes the peer with "relay".
        if (o.cut != RelayCut::None && !s.cut_done && s.match->opened() &&
            Steady::now() - s.start >= o.cut_after) {
            s.cut_done = true;
            if (o.cut == RelayCut::Silent) {
                s.link.muted = true;
            } else {
                peer.close("relay");
            }
        }
    }

    // Match counters are kept under the stats lock by the caller's copy.
    FakeRelayStats& stats_for_match() { return match_stats; }
    // One set of counters is shared by every match, UDP and TCP, so syncs, pings and turns are
    // relay-wide totals.
    FakeRelayStats match_stats;

    // Well-framed messages the launcher has to ignore: nothing in them may count.
    void append_junk_frames(Bytes& out) {
        auto frame = [&](const Bytes& m) {
            Bytes f = core::nettest::frame_message(m);
            out.insert(out.end(), f.begin(), f.end());
        };
        frame({});            // empty
        Bytes unknown{0xEE};  // unknown type
        for (int i = 0; i < 40; ++i) unknown.push_back(static_cast<std::uint8_t>(rng()));
        frame(unknown);
        frame({0x0A, 0x00});                                    // tick without a count
        frame({0x14, 0x01, 0x02});                              // ping echo cut short
        frame({0x14, 0xFF, 0xFF, 0xFF, 0x7F});                  // a ping never sent
        frame({0x10, 2, 0, 0, 0, 0, 0, 'N', 'R'});              // relayed, cut short
        frame({0x10, 2, 0, 0, 0, 0, 0, 'X', 'X', 1, 0, 0, 0});  // relayed, unknown tag
        frame({0x0A, 0x00, 0x00, 0x00});                        // tick with closing byte 0
    }

    // What the hostile knobs add to the match on one TCP connection (a half-open one is never
    // serviced at all).
    void tcp_hostile_side(TcpSession& t) {
        using H = RelayTcpHostility;
        // past_cut reads cut_after even when cut is None; WrongLength and CutFrame use it as their
        // moment.
        double now = secs_since(t.start);
        bool past_cut = Steady::now() - t.start >= o.cut_after;
        switch (o.tcp_hostile) {
            case H::JunkFrames:
                if (t.match->opened() && now >= t.next_hostile) {
                    t.next_hostile = now + 0.1;
                    append_junk_frames(t.out);
                }
                break;
            case H::NotFrames:
                if (t.match->opened() && now >= t.next_hostile) {
                    t.next_hostile = now + 1.0;
                    for (int i = 0; i < 64; ++i) t.out.push_back(static_cast<std::uint8_t>(rng()));
                }
                break;
            case H::WrongLength:
                if (t.match->opened() && past_cut && !t.broken_frame_sent) {
                    t.broken_frame_sent = true;
                    Bytes lying{0x00, 0x08, 0xEE, 1, 2, 3, 4};  // claims 8, holds 5
                    t.out.insert(t.out.end(), lying.begin(), lying.end());
                }
                break;
            case H::CutFrame:
                if (t.match->opened() && past_cut && !t.broken_frame_sent) {
                    t.broken_frame_sent = true;
                    // A frame header claiming 65535 bytes of type 0x0A, followed by only 32000
                    // zeros. mute then limits later passes to draining these bytes.
                    t.out.push_back(0xFF);
                    t.out.push_back(0xFF);
                    t.out.push_back(0x0A);
                    t.out.resize(t.out.size() + 32000, 0x00);
                    t.mute = true;
                }
                break;
            case H::Flood: {
                // 13107 empty five-byte tick frames make 65535 bytes. They are appended until at
                // least 1 MiB waits, on every pass.
                static const Bytes kTicks = [] {
                    Bytes b;
                    for (int i = 0; i < 13107; ++i)
                        b.insert(b.end(), {0x00, 0x03, 0x0A, 0x00, 0x00});
                    return b;
                }();
                while (t.out.size() < (1u << 20))
                    t.out.insert(t.out.end(), kTicks.begin(), kTicks.end());
                break;
            }
            case H::HalfOpen:
            case H::Trickle:
            case H::None: break;
        }
    }

    // Writes what waits, at once or (trickling) one byte when the next is due.
    void write_tcp(TcpSession& t) {
        // A would_block leaves the rest for the next pass, and any other error ends the session.
        // Trickle sends one byte every trickle_every.
        std::uint64_t written = 0;
        while (!t.out.empty()) {
            bool trickle = o.tcp_hostile == RelayTcpHostility::Trickle;
            if (trickle && Steady::now() < t.next_trickle) break;
            std::error_code ec;
            std::size_t n = trickle ? 1 : t.out.size();
            std::size_t put = t.socket.write_some(std::span(t.out.data(), n), ec);
            if (ec) {
                if (ec != std::errc::operation_would_block) t.done = true;
                break;
            }
            t.out.erase(t.out.begin(), t.out.begin() + static_cast<std::ptrdiff_t>(put));
            written += put;
            if (trickle) t.next_trickle = Steady::now() + o.trickle_every;
        }
        std::lock_guard lock(stats_mutex);
        stats.tcp_bytes_out += written;
    }

    void service_tcp(TcpSession& t) {
        if (t.done) return;
        if (o.tcp_hostile == RelayTcpHostility::HalfOpen) return;
        std::array<std::uint8_t, 16384> buf{};
        std::uint64_t taken = 0;
        // Reading at most 1 MiB per pass keeps one connection from starving the loop. timed_out
        // only ends this pass's reading, while other errors and end of stream end the session.
        while (taken < 1 << 20) {
            std::error_code ec;
            std::size_t got = t.socket.read(buf, ec);
            if (ec) {
                if (ec != std::errc::timed_out) t.done = true;
                break;
            }
            if (got == 0) {
                t.done = true;
                break;
            }
            taken += got;
            Bytes out;
            t.match->feed(std::span(buf.data(), got), stats_for_match(), out);
            // Answers wait out due_time, like UDP replies, before they move to out.
            if (!out.empty()) t.delayed.emplace_back(due_time(), std::move(out));
        }
        if (t.mute) {
            write_tcp(t);
            return;
        }
        Bytes out;
        t.match->tick(out);
        if (!out.empty()) t.delayed.emplace_back(due_time(), std::move(out));
        while (!t.delayed.empty() && t.delayed.front().first <= Steady::now()) {
            t.out.insert(t.out.end(), t.delayed.front().second.begin(),
                         t.delayed.front().second.end());
            t.delayed.pop_front();
        }
        // Silent clears what is pending on every pass but keeps the connection open. Reset sets
        // reset-on-close, and every other cut closes the socket normally.
        if (o.cut != RelayCut::None && t.match->opened() &&
            Steady::now() - t.start >= o.cut_after) {
            if (o.cut == RelayCut::Silent) {
                t.out.clear();
                t.delayed.clear();
                return;
            }
            std::error_code ec;
            if (o.cut == RelayCut::Reset) t.socket.set_reset_on_close(ec);
            t.socket.close();
            t.done = true;
            return;
        }
        tcp_hostile_side(t);
        write_tcp(t);
    }

    // Reads the 8-byte request "PRB1" 0 1 0 0, possibly across several passes, and closes on any
    // mismatch. It then writes throughput_bytes of 0x5A in 16 KiB pieces and closes. 40000 bytes
    // go out as 16384 + 16384 + 7232.
    void service_throughput(ThroughputConn& c) {
        if (!c.answering) {
            std::array<std::uint8_t, 8> buf{};
            std::error_code ec;
            // Asks only for the missing bytes, so a request split across packets is assembled
            // without reading past it.
            std::size_t got = c.socket.read(std::span(buf.data(), 8 - c.request.size()), ec);
            if (ec && ec != std::errc::timed_out) {
                c.socket.close();
                return;
            }
            if (!ec && got == 0) {
                c.socket.close();
                return;
            }
            c.request.insert(c.request.end(), buf.begin(),
                             buf.begin() + static_cast<std::ptrdiff_t>(got));
            if (c.request.size() < 8) return;
            static constexpr std::uint8_t kRequest[8] = {'P', 'R', 'B', '1', 0, 1, 0, 0};
            if (!std::equal(c.request.begin(), c.request.end(), kRequest)) {
                c.socket.close();
                return;
            }
            c.answering = true;
            c.left = o.throughput_bytes;
            std::lock_guard lock(stats_mutex);
            ++stats.throughput_requests;
        }
        static const Bytes kChunk(16384, 0x5A);
        while (c.left > 0) {
            std::error_code ec;
            std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(c.left, kChunk.size()));
            std::size_t put = c.socket.write_some(std::span(kChunk.data(), n), ec);
            if (ec) {
                if (ec != std::errc::operation_would_block) c.socket.close();
                return;
            }
            c.left -= put;
        }
        c.socket.close();
    }

    void flush_outgoing() {
        auto now = Steady::now();
        // Due times are not ordered under jitter: send every datagram that is due.
        for (auto it = outgoing.begin(); it != outgoing.end();) {
            if (it->due <= now) {
                std::error_code ec;
                udp.send_to(it->bytes, it->to, ec);
                it = outgoing.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Delivered and duplicate counts are rebuilt on every pass from sessions already removed plus
    // live ones.
    void publish_stats() {
        std::lock_guard lock(stats_mutex);
        stats.syncs = match_stats.syncs;
        stats.match_pings = match_stats.match_pings;
        stats.turns = match_stats.turns;
        stats.chunks_delivered = closed.chunks_delivered;
        stats.duplicates = closed.duplicates;
        for (auto& [key, s] : sessions) {
            stats.chunks_delivered += s.peer->delivered;
            stats.duplicates += s.peer->duplicates;
        }
    }

    void run(std::stop_token stop) {
        while (!stop.stop_requested()) {
            std::vector<const Ipv4Socket*> watched{&udp};
            if (tcp.is_open()) watched.push_back(&tcp);
            if (prb.is_open()) watched.push_back(&prb);
            platform::wait_readable(watched, std::chrono::milliseconds(1));
            std::array<std::uint8_t, 2048> buf{};
            // Up to 512 datagrams per pass; senders that are not IPv4 are ignored.
            for (int i = 0; i < 512; ++i) {
                Ipv4Endpoint from;
                bool v4 = false;
                std::error_code ec;
                std::size_t got = udp.receive_from(buf, from, v4, ec);
                if (ec) break;
                if (got <= buf.size() && v4) handle_udp(std::span(buf.data(), got), from);
            }
            accept_all();
            for (auto& [key, s] : sessions) service_udp_session(s);
            for (auto& t : tcp_sessions) service_tcp(*t);
            std::erase_if(tcp_sessions, [](const auto& t) { return t->done; });
            for (auto& c : prb_conns) service_throughput(*c);
            std::erase_if(prb_conns, [](const auto& c) { return !c->socket.is_open(); });
            // Sessions that ended a while ago go; their counters stay in the totals.
            for (auto it = sessions.begin(); it != sessions.end();) {
                auto& p = *it->second.peer;
                // A session is removed only after it has ended, is more than 1 s old, and has
                // received nothing for over 1 s. Late datagrams still find it in the meantime.
                if (p.end_reason && secs_since(it->second.start) > 1 &&
                    p.clock().now() - p.last_rx > 1) {
                    closed.chunks_delivered += p.delivered;
                    closed.duplicates += p.duplicates;
                    it = sessions.erase(it);
                } else {
                    ++it;
                }
            }
            flush_outgoing();
            publish_stats();
        }
    }

    // Up to 8 accepts per listener per pass. A TCP connect is counted before the cap check, so
    // connections over the cap still appear in tcp_connects.
    void accept_all() {
        for (Ipv4Socket* listener : {&tcp, &prb}) {
            if (!listener->is_open()) continue;
            for (int i = 0; i < 8; ++i) {
                Ipv4Endpoint peer;
                bool v4 = false;
                std::error_code ec;
                Ipv4Socket conn = listener->accept(peer, v4, ec);
                if (ec || !conn.is_open()) break;
                conn.set_nonblocking(true, ec);
                if (listener == &tcp) {
                    {
                        std::lock_guard lock(stats_mutex);
                        ++stats.tcp_connects;
                    }
                    if (tcp_sessions.size() >= kMaxTcp) continue;
                    auto t = std::make_unique<TcpSession>();
                    t->socket = std::move(conn);
                    t->match = std::make_unique<RelayMatch>(o, Steady::now());
                    tcp_sessions.push_back(std::move(t));
                } else {
                    if (prb_conns.size() >= kMaxTcp) continue;
                    auto c = std::make_unique<ThroughputConn>();
                    c->socket = std::move(conn);
                    prb_conns.push_back(std::move(c));
                }
            }
        }
    }
};

FakeRelay::FakeRelay(FakeRelayOptions options) : impl_(std::make_unique<Impl>()) {
    Impl& m = *impl_;
    m.o = std::move(options);
    // A fixed seed makes loss, reorder, jitter and noise repeat for the same traffic.
    m.rng.seed(m.o.seed);
    auto local = Ipv4Endpoint::parse(m.o.address, 0);
    if (!local) throw std::runtime_error("fake relay: bad address " + m.o.address);
    m.ip = local->address;
    // UDP and TCP share the port number: take a free UDP port, then the same TCP port; retry
    // when another program holds that TCP port.
    for (int attempt = 0; attempt < 50; ++attempt) {
        std::error_code ec;
        m.udp = Ipv4Socket::udp_bound_to({m.ip, m.o.port}, ec);
        if (ec) throw std::runtime_error("fake relay: cannot bind UDP: " + ec.message());
        m.port = m.udp.local_port(ec);
        if (!m.o.tcp_open) break;
        m.tcp = Ipv4Socket::tcp_listening_on({m.ip, m.port}, 16, ec);
        if (!ec || m.o.port != 0) break;
        m.udp.close();
    }
    if (!m.udp.is_open() || (m.o.tcp_open && !m.tcp.is_open())) {
        throw std::runtime_error("fake relay: no free port pair");
    }
    std::error_code ec;
    m.udp.set_nonblocking(true, ec);
    if (m.tcp.is_open()) m.tcp.set_nonblocking(true, ec);
    // The throughput listener opens only when throughput_bytes is positive. If it cannot bind, prb
    // stays closed and throughput_port() returns 0.
    if (m.o.throughput_bytes > 0) {
        m.prb = Ipv4Socket::tcp_listening_on({m.ip, m.o.throughput_port}, 16, ec);
        if (!ec) {
            m.prb_port = m.prb.local_port(ec);
            m.prb.set_nonblocking(true, ec);
        }
    }
    // The thread holds a reference to Impl, which lives on the heap and stays put until the
    // destructor has joined.
    m.thread = std::jthread([&m](std::stop_token stop) { m.run(stop); });
}

FakeRelay::~FakeRelay() {
    impl_->thread.request_stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

std::uint32_t FakeRelay::ip() const { return impl_->ip; }
std::uint16_t FakeRelay::port() const { return impl_->port; }
std::uint16_t FakeRelay::throughput_port() const { return impl_->prb_port; }

// A copy taken under the lock, refreshed once per loop pass.
FakeRelayStats FakeRelay::stats() const {
    std::lock_guard lock(impl_->stats_mutex);
    return impl_->stats;
}

}  // namespace tevra::test
