/*
 * Carries a reliable, ordered byte stream over session-tagged datagrams. queue_stream cuts bytes
 * into chunks and queues them. pump_send_queue moves chunks into in_flight within a 64-chunk, 64
 * KiB window and a token bucket; each data packet also carries the receive ack and, from version
 * 2, copies of recent unacked chunks. poll receives datagrams: data goes to accept_data, which
 * reorders it into rx_stream and classifies gaps, and acks go to process_ack, which frees chunks,
 * samples the round trip and spots duplicate acks. run_timers then handles silence,
 * retransmission, probes, delayed acks and storm detection. Setting end_reason stops all further
 * sending and delivery.
 */
#include "core/nettest/udp_peer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <string_view>

#include "base/json_nesting.h"

namespace tevra::core::nettest {
namespace {

// Each datagram is read into a buffer of this size.
constexpr std::size_t kReceiveBuffer = 2048;
constexpr std::size_t kMaxInFlightChunks = 64;
constexpr std::uint64_t kMaxBytesInFlight = 65536;
// New chunks are paced by a token bucket that refills at 250 per second and holds at most 20.
constexpr double kNewRate = 250;
constexpr double kNewBurst = 20;
// Once a chunk's send count is above this, the next resend attempt closes the peer as "dead".
constexpr std::uint32_t kMaxSends = 10;
// Data more than this many sequence numbers above next_expected is dropped.
constexpr std::uint32_t kReorderWindow = 2048;
// A peer that floods must not hold the stream test's thread: one round drains at most this many
// datagrams, bytes and seconds before the timers run.
constexpr std::size_t kMaxDatagramsPerRound = 256;
constexpr std::uint64_t kMaxBytesPerRound = 256 * 1024;
constexpr double kMaxDrainSecs = 0.02;

// The index of the highest set bit: 0b1010 gives 3. Callers pass only nonzero bits, since 0 would
// give -1.
int highest_bit(std::uint32_t bits) { return 31 - std::countl_zero(bits); }

}  // namespace

bool SocketLink::send(std::span<const std::uint8_t> datagram) {
    std::error_code ec;
    socket_.send(datagram, ec);
    return !ec;
}

// A positive wait makes the socket blocking with that read timeout; a zero wait makes it
// nonblocking. blocking_ caches the mode to skip repeated calls, and is set to -1 after a failed
// switch so the next call tries again. Any receive error, including a timeout, returns nullopt.
std::optional<std::size_t> SocketLink::receive(std::span<std::uint8_t> out, double wait) {
    std::error_code ec;
    if (wait > 0) {
        if (blocking_ != 1) {
            socket_.set_nonblocking(false, ec);
            blocking_ = ec ? -1 : 1;
        }
        auto us = std::max<long long>(static_cast<long long>(wait * 1e6), 1);
        socket_.set_read_timeout_us(std::chrono::microseconds(us), ec);
    } else if (blocking_ != 0) {
        socket_.set_nonblocking(true, ec);
        blocking_ = ec ? -1 : 0;
    }
    ec.clear();
    std::size_t got = socket_.receive_datagram(out, ec);
    if (ec || got > out.size()) return std::nullopt;
    return got;
}

double SteadyPeerClock::now() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

// The size and nesting depth are checked before parsing; the parse throws no exceptions, and a
// discarded value gives nullopt.
std::optional<nlohmann::json> parse_relay_json(std::span<const std::uint8_t> text) {
    if (text.size() > kMaxRelayJsonBytes) return std::nullopt;
    const std::string_view chars(reinterpret_cast<const char*>(text.data()), text.size());
    if (base::json_nesting_depth(chars, kMaxRelayJsonDepth) > kMaxRelayJsonDepth)
        return std::nullopt;
    auto value = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

UdpPeer::UdpPeer(DatagramLink& link, const PeerClock& clock, std::uint32_t session_id,
                 std::uint8_t version, double silence_limit)
    : session(session_id), du_ver(version), link_(link), clock_(clock),
      silence_limit_(silence_limit) {
    // All timers and windows start at creation, so silence and rate windows count from here.
    double created = clock_.now();
    new_refill = resend_refill = rate_time = window_start = created;
    last_rx = last_tx = created;
    copies_on = du_ver >= 2;
}

// srtt plus 4·rttvar, kept between 0.2 and 3 s: srtt 0.05 with rttvar 0.01 gives 0.09, which is
// raised to 0.2.
double UdpPeer::rto() const { return std::clamp(srtt + 4 * rttvar, 0.2, 3.0); }

void UdpPeer::poll(double wait) {
    std::array<std::uint8_t, kReceiveBuffer> buf{};
    double started = clock_.now();
    std::size_t count = 0;
    std::uint64_t bytes = 0;
    // Only the first receive waits, for at least 1 ms; the rest drain without waiting until a cap
    // is reached. The timers run once whatever arrived.
    auto got = link_.receive(buf, std::max(wait, 0.001));
    while (got) {
        handle_datagram(std::span<const std::uint8_t>(buf.data(), *got), clock_.now());
        ++count;
        bytes += *got;
        if (count >= kMaxDatagramsPerRound || bytes >= kMaxBytesPerRound ||
            clock_.now() - started > wait + kMaxDrainSecs) {
            break;
        }
        got = link_.receive(buf, 0);
    }
    run_timers(clock_.now());
}

void UdpPeer::handle_datagram(std::span<const std::uint8_t> d, double now) {
    // The header is 'D','U', the type at byte 2 and the session at bytes 3–6. Anything from
    // another session, or after the end, is ignored.
    if (d.size() < kDuHeaderSize || d[0] != 'D' || d[1] != 'U' || read_u32_le(d, 3) != session ||
        end_reason) {
        return;
    }
    std::uint8_t type = d[2];
    // A gateway summary is stored before last_rx is updated, so it does not count as a sign of
    // life.
    if (type == kDuGatewaySummary) {
        server_report = parse_relay_json(d.subspan(kDuHeaderSize));
        return;
    }
    last_rx = now;
    ++pkts_in;
    bytes_in += d.size();
    switch (type) {
        case kDuData:
            // Data layout: seq at 7, ack base at 11, ack bits at 15, payload from 19.
            if (d.size() >= 19) {
                process_ack(read_u32_le(d, 11), read_u32_le(d, 15), now);
                bool accepted = accept_data(read_u32_le(d, 7), d.subspan(19), false, now);
                schedule_ack(accepted, now);
                return;
            }
            break;
        case kDuAck:
            if (d.size() >= 15) {
                process_ack(read_u32_le(d, 7), read_u32_le(d, 11), now);
                return;
            }
            break;
        // A bye from the peer ends the line without a bye being sent back, because close skips
        // that for "peer".
        case kDuBye: end_reason = "peer"; return;
        case kDuDataCopies:
        case kDuAckCopies: {
            // The copy count is at byte 19 for data and 15 for acks, and the items start at byte
            // 20 or 16. Items are taken newest first, and any accepted item counts toward the ack.
            bool data = type == kDuDataCopies;
            if (d.size() < (data ? 20u : 16u)) break;
            std::size_t ack_at = data ? 11 : 7;
            CopyItems items = read_copy_items(d, data ? 20 : 16, d[data ? 19 : 15]);
            process_ack(read_u32_le(d, ack_at), read_u32_le(d, ack_at + 4), now);
            bool any = false;
            for (auto it = items.items.rbegin(); it != items.items.rend(); ++it) {
                any = accept_data(it->seq, it->bytes, true, now) || any;
            }
            if (data) {
                // The packet's own chunk, after the items, is taken only when the items parsed
                // completely and the remainder fits in one chunk.
                if (items.complete && d.size() - items.end <= kMaxChunk) {
                    bool accepted =
                        accept_data(read_u32_le(d, 7), d.subspan(items.end), false, now);
                    schedule_ack(accepted, now);
                } else {
                    schedule_ack(any, now);
                }
            } else if (any) {
                ack_state = 1;
            }
            return;
        }
        default: break;
    }
    // Short or unknown datagrams are kept, up to 64, only when keep_other_datagrams is set.
    if (keep_other_datagrams && other_datagrams.size() < 64) {
        other_datagrams.emplace_back(d.begin(), d.end());
    }
}

void UdpPeer::run_timers(double now) {
    if (end_reason) return;
    if (now - last_rx > silence_limit_) {
        close("silent");
        return;
    }
    // send_rate is a moving average of new chunks per second, updated at most once a second. The
    // resend budget is a quarter of it but at least 20 per second, or exactly 20 during a storm; a
    // send_rate of 200 gives 50.
    if (now - rate_time >= 1.0) {
        send_rate = 0.7 * send_rate +
                    0.3 * static_cast<double>(sent_new - rate_sent_new) / (now - rate_time);
        rate_time = now;
        rate_sent_new = sent_new;
        resend_rate = resend_cap = storm ? 20.0 : std::max(0.25 * send_rate, 20.0);
    }
    // Tail probe: before the retransmit deadline, and once per round of progress, the newest chunk
    // is resent when it has been quiet for srtt + 2·rttvar + 10 ms, and at least 20 ms.
    if (!probe_sent && timer_armed && timer_deadline > now && !in_flight.empty()) {
        auto newest = in_flight.rbegin();
        if (now - newest->second.last_sent >= std::max(2 * rttvar + srtt + 0.01, 0.02)) {
            probe_sent = true;
            resend_packet(newest->first, now);
            if (end_reason) return;
        }
    }
    // On timeout the oldest chunk is resent and, if sent, marked lost. Up to 8 following chunks
    // below the highest sequence the peer reported are then resent when last sent more than srtt
    // ago; running out of budget stops this. With peer_base 10, bits 0b100 and s = 10, h is 13, so
    // 11 and 12 are tried.
    if (timer_armed && now >= timer_deadline && !in_flight.empty()) {
        std::uint32_t s = in_flight.begin()->first;
        if (resend_packet(s, now)) lost.insert(s);
        if (end_reason) return;
        std::uint32_t h = peer_bits
                              ? peer_base + 1 + static_cast<std::uint32_t>(highest_bit(peer_bits))
                              : peer_base;
        std::uint32_t limit = std::min<std::uint32_t>(s + 9, h);
        for (std::uint32_t j = s + 1; j < limit; ++j) {
            auto it = in_flight.find(j);
            if (it == in_flight.end() || !(now - it->second.last_sent > srtt)) continue;
            if (!resend_packet(j, now)) break;
        }
        if (end_reason) return;
        double r = rto();
        // backoff doubles while backoff·rto stays under 3 s, and the deadline is never more than 3
        // s away.
        if (backoff * r < 3.0) backoff *= 2;
        timer_deadline = now + std::min(backoff * r, 3.0);
        timer_armed = true;
    }
    pump_send_queue(now);
    // A pending ack goes out 10 ms after new data, or 20 ms after a duplicate, without copies.
    // After 1 s without any send a keepalive ack goes out.
    if ((ack_state == 1 && now - last_ack_tx >= 0.01) ||
        (ack_state == 2 && now - last_ack_tx >= 0.02)) {
        send_ack(now, ack_state == 1);
    } else if (now - last_tx > 1.0) {
        send_ack(now, true);
    }
    // Every 5 s window is checked for a storm: at least 100 resends and more than three times the
    // new sends, or over 300 datagrams per second in all. 1600 datagrams in 5 s is 320 per second.
    // A storm is never cleared, turns copies off and caps resends at 20 per second.
    if (now - window_start >= 5.0) {
        double span = now - window_start;
        if (!storm && ((window_resends >= 100 &&
                        window_resends > 3 * std::max<std::uint64_t>(window_new, 1)) ||
                       static_cast<double>(window_all) / span > 300.0)) {
            storm = true;
            copies_on = false;
            resend_rate = resend_cap = 20.0;
        }
        window_start = now;
        window_new = window_resends = window_all = 0;
    }
}

void UdpPeer::queue_stream(std::span<const std::uint8_t> bytes) {
    if (bytes.empty() || end_reason) return;
    while (!bytes.empty()) {
        std::size_t take = std::min(bytes.size(), kMaxChunk);
        auto piece = bytes.first(take);
        // Small writes are merged into the last queued chunk while it stays within kMaxChunk.
        if (!send_queue.empty() && send_queue.back().size() + take <= kMaxChunk) {
            send_queue.back().insert(send_queue.back().end(), piece.begin(), piece.end());
        } else {
            send_queue.emplace_back(piece.begin(), piece.end());
        }
        bytes = bytes.subspan(take);
    }
    pump_send_queue(clock_.now());
}

// Stops when the window is full or no token is left. The timer is armed only when idle, so an
// existing deadline is not pushed back.
void UdpPeer::pump_send_queue(double now) {
    while (!send_queue.empty() && !end_reason) {
        if (in_flight.size() >= kMaxInFlightChunks || bytes_in_flight >= kMaxBytesInFlight) return;
        // Empty tokens refill to 5 after 0.02 s at 250 per second.
        new_tokens = std::min(kNewBurst, new_tokens + (now - new_refill) * kNewRate);
        new_refill = now;
        if (new_tokens < 1) return;
        new_tokens -= 1;
        std::uint32_t seq = next_seq++;
        InFlight entry;
        entry.bytes = std::move(send_queue.front());
        send_queue.pop_front();
        entry.first_sent = entry.last_sent = now;
        bytes_in_flight += entry.bytes.size();
        in_flight.emplace(seq, std::move(entry));
        Bytes packet = build_data_packet(seq, now);
        send_counted(packet, now, SendKind::New);
        ++sent_new;
        if (!timer_armed) {
            timer_deadline = now + std::min(backoff * rto(), 3.0);
            timer_armed = true;
        }
    }
}

// Every data packet carries the current ack, so it clears any pending delayed ack. From version 2,
// copies may fill up to 1220 bytes minus the chunk.
Bytes UdpPeer::build_data_packet(std::uint32_t seq, double now) {
    ack_state = 0;
    last_ack_tx = now;
    const Bytes& chunk = in_flight.at(seq).bytes;
    std::uint32_t mask = receive_mask();
    if (du_ver < 2) {
        Bytes out = du_header(kDuData, session);
        put_u32_le(out, seq);
        put_u32_le(out, next_expected);
        put_u32_le(out, mask);
        out.insert(out.end(), chunk.begin(), chunk.end());
        return out;
    }
    auto [items, count] = build_copies(seq, 1220 - chunk.size(), now);
    Bytes out = du_header(kDuDataCopies, session);
    put_u32_le(out, seq);
    put_u32_le(out, next_expected);
    put_u32_le(out, mask);
    out.push_back(count);
    out.insert(out.end(), items.begin(), items.end());
    out.insert(out.end(), chunk.begin(), chunk.end());
    return out;
}

std::pair<Bytes, std::uint8_t> UdpPeer::build_copies(std::uint32_t below, std::size_t budget,
                                                     double now) {
    Bytes items;
    std::uint8_t taken = 0;
    if (!copies_on) return {items, 0};
    double fresh = std::max(2 * srtt, 0.2);
    // Looks at up to 16 sequence numbers below `below` and takes at most 2 still in flight. A
    // chunk qualifies only if it has been copied at most once, was first sent within max(2·srtt,
    // 0.2 s) and fits the budget. Each item costs 6 header bytes plus the chunk. Copies count as
    // resends for storm detection.
    for (std::uint32_t k = 1; k <= 16 && k <= below && taken < 2; ++k) {
        auto it = in_flight.find(below - k);
        if (it == in_flight.end()) continue;
        InFlight& c = it->second;
        if (c.copied > 1 || now - c.first_sent > fresh || c.bytes.size() + 6 > budget) continue;
        put_u32_le(items, it->first);
        put_u16_le(items, static_cast<std::uint16_t>(c.bytes.size()));
        items.insert(items.end(), c.bytes.begin(), c.bytes.end());
        budget -= c.bytes.size() + 6;
        ++c.copied;
        ++taken;
    }
    copies += taken;
    window_resends += taken;
    return {items, taken};
}

// Bit i marks a buffered seq of next_expected+1+i, for i below 32: with next_expected 10 and 11
// and 13 buffered, the mask is 0b101.
std::uint32_t UdpPeer::receive_mask() const {
    std::uint32_t mask = 0;
    for (const auto& [seq, bytes] : reorder_buffer) {
        std::uint64_t i = static_cast<std::uint64_t>(seq) - next_expected - 1;
        if (seq > next_expected && i < 32) mask |= 1u << i;
    }
    return mask;
}

void UdpPeer::send_counted(std::span<const std::uint8_t> datagram, double now, SendKind kind) {
    link_.send(datagram);
    last_tx = now;
    ++window_all;
    ++pkts_out;
    bytes_out += datagram.size();
    if (kind == SendKind::New) ++window_new;
    if (kind == SendKind::Resend) ++window_resends;
}

bool UdpPeer::resend_packet(std::uint32_t seq, double now) {
    auto it = in_flight.find(seq);
    // Returns false, sending nothing, when the chunk is gone, the line has ended, the chunk is
    // dead or no resend token is left.
    if (it == in_flight.end() || end_reason) return false;
    if (it->second.sends > kMaxSends) {
        close("dead");
        return false;
    }
    resend_tokens = std::min(resend_cap, resend_tokens + (now - resend_refill) * resend_rate);
    resend_refill = now;
    if (resend_tokens < 1) {
        ++budget_skip;
        return false;
    }
    resend_tokens -= 1;
    it->second.last_sent = now;
    ++it->second.sends;
    ++resent;
    resent_seqs.insert(seq);
    Bytes packet = build_data_packet(seq, now);
    send_counted(packet, now, SendKind::Resend);
    return true;
}

// base is the peer's next expected seq, and bits cover base+1 to base+32. Chunks from base up to
// the highest acked bit that are not acked are marked lost first; then chunks below base and the
// bit-marked ones are freed. Base 5 with bits 0b10 acks 7, marks 5 and 6 lost and frees everything
// below 5.
void UdpPeer::process_ack(std::uint32_t base, std::uint32_t bits, double now) {
    if (bits != 0) {
        std::uint64_t top =
            static_cast<std::uint64_t>(base) + 1 + static_cast<std::uint64_t>(highest_bit(bits));
        for (auto it = in_flight.lower_bound(base); it != in_flight.end() && it->first < top;
             ++it) {
            std::uint32_t seq = it->first;
            if (seq == base || !((bits >> (seq - base - 1)) & 1u)) lost.insert(seq);
        }
    }
    std::vector<std::uint32_t> acked;
    for (const auto& [seq, entry] : in_flight) {
        if (seq < base) {
            acked.push_back(seq);
        } else if (seq > base) {
            std::uint64_t i = static_cast<std::uint64_t>(seq) - base - 1;
            if (i >= 32) break;
            if ((bits >> i) & 1u) acked.push_back(seq);
        }
    }
    if (acked.empty()) {
        if (in_flight.empty()) timer_armed = false;
    } else {
        bool progress = false;
        bool clean = true;
        double highest_first_sent = 0;
        for (std::uint32_t seq : acked) {
            auto it = in_flight.find(seq);
            if (seq < base) progress = true;
            // Following Karn's rule, a round-trip sample is taken only when every acked chunk was
            // sent once and never copied. It is timed from the latest first send among them.
            if (it->second.sends != 1 || it->second.copied != 0) clean = false;
            highest_first_sent = it->second.first_sent;  // ascending: the last is the highest
            bytes_in_flight -= it->second.bytes.size();
            in_flight.erase(it);
        }
        if (clean) {
            double sample = now - highest_first_sent;
            if (!rtt_init) {
                srtt = sample;
                rttvar = sample / 2;
                rtt_init = true;
            } else {
                rttvar = 0.75 * rttvar + 0.25 * std::abs(srtt - sample);
                srtt = 0.875 * srtt + 0.125 * sample;
            }
            max_rtt_ms = std::max<std::uint64_t>(
                max_rtt_ms, static_cast<std::uint64_t>(std::llround(std::max(sample, 0.0) * 1000)));
        }
        // Only a moved base counts as progress; it resets the backoff and the probe and rearms the
        // timer for another rto.
        if (progress) {
            backoff = 1.0;
            probe_sent = false;
            if (!in_flight.empty()) {
                timer_deadline = now + rto();
                timer_armed = true;
            } else {
                timer_armed = false;
            }
        } else if (in_flight.empty()) {
            timer_armed = false;
        }
    }
    // A repeated base with bits set and base still in flight is a duplicate ack. The second
    // duplicate triggers one fast resend per base.
    if (bits != 0 && last_ack_base == base && in_flight.count(base)) {
        ++dupacks;
        if (dupacks >= 2 && last_fast_resent != base) {
            last_fast_resent = base;
            resend_packet(base, now);
        }
    } else {
        dupacks = 0;
    }
    last_ack_base = base;
    peer_base = base;
    peer_bits = bits;
    pump_send_queue(now);
}

bool UdpPeer::accept_data(std::uint32_t seq, std::span<const std::uint8_t> bytes, bool from_copy,
                          double now) {
    // Rejects data below next_expected, data already buffered and data beyond the window. A
    // rejected non-copy whose seq a copy filled less than 1 s ago moves that fill from lost to
    // reordered.
    if (seq < next_expected || reorder_buffer.count(seq) ||
        static_cast<std::uint64_t>(seq) >
            static_cast<std::uint64_t>(next_expected) + kReorderWindow) {
        if (from_copy) return false;
        auto it = copy_filled.find(seq);
        if (it != copy_filled.end()) {
            double when = it->second;
            copy_filled.erase(it);
            if (now - when < 1.0) {
                if (down_lost > 0) --down_lost;
                ++reordered;
            }
        }
        return false;
    }
    // A jump past highest_seen notes up to 64 skipped seqs as missing, with the current time.
    if (highest_seen && seq > *highest_seen + 1ull) {
        std::uint64_t from = std::max<std::uint64_t>(*highest_seen + 1ull, next_expected);
        std::uint64_t to = std::min<std::uint64_t>(*highest_seen + 65ull, seq);
        for (std::uint64_t n = from; n < to; ++n)
            missing_since.emplace(static_cast<std::uint32_t>(n), now);
    } else if (!highest_seen && seq > next_expected) {
        std::uint64_t to = std::min<std::uint64_t>(next_expected + 64ull, seq);
        for (std::uint64_t n = next_expected; n < to; ++n)
            missing_since.emplace(static_cast<std::uint32_t>(n), now);
    }
    if (!highest_seen || seq > *highest_seen) highest_seen = seq;
    auto noted = missing_since.find(seq);
    // When a noted gap is filled, a copy counts as a loss. Original data arriving within
    // max(srtt/2, 30 ms) of the note counts as reordering, and later arrival counts as a loss. A
    // copy for an unnoted seq also counts as a loss and is remembered for a later
    // reclassification; entries at least 2 s old are pruned once over 256.
    if (noted != missing_since.end()) {
        double when = noted->second;
        missing_since.erase(noted);
        if (from_copy) {
            ++down_lost;
        } else if (now - when < std::max(srtt / 2, 0.03)) {
            ++reordered;
        } else {
            ++down_lost;
        }
    } else if (from_copy) {
        ++down_lost;
        copy_filled[seq] = now;
        if (copy_filled.size() > 256) {
            std::erase_if(copy_filled, [&](const auto& e) { return now - e.second >= 2.0; });
        }
    }
    reorder_buffer.emplace(seq, Bytes(bytes.begin(), bytes.end()));
    if (from_copy) {
        ++filled;
    } else if (seq != next_expected) {
        ++out_of_order;
    }
    // Delivers the consecutive run from next_expected. After the end, seqs still advance, but
    // their bytes are not appended.
    for (auto it = reorder_buffer.find(next_expected); it != reorder_buffer.end();
         it = reorder_buffer.find(next_expected)) {
        if (!end_reason) rx_stream.insert(rx_stream.end(), it->second.begin(), it->second.end());
        reorder_buffer.erase(it);
        ++next_expected;
        ++delivered;
    }
    // Old gap notes below what has been delivered can no longer be filled.
    missing_since.erase(missing_since.begin(), missing_since.lower_bound(next_expected));
    return true;
}

// Accepted data is acked at once when holes are buffered or 10 ms have passed since the last ack,
// and delayed otherwise. A duplicate is acked after 20 ms, or else leaves a pending new-data ack
// in place.
void UdpPeer::schedule_ack(bool accepted, double now) {
    if (accepted) {
        if (!reorder_buffer.empty() || now - last_ack_tx >= 0.01) {
            send_ack(now, true);
        } else {
            ack_state = 1;
        }
        return;
    }
    ++duplicates;
    if (now - last_ack_tx >= 0.02) {
        send_ack(now, false);
    } else if (ack_state == 0) {
        ack_state = 2;
    }
}

void UdpPeer::send_ack(double now, bool copies_allowed) {
    ack_state = 0;
    last_ack_tx = now;
    ++acks_sent;
    std::uint32_t mask = receive_mask();
    // An ack carries copies only from version 2, when allowed, and at least max(srtt/4, 10 ms)
    // after the last copies. The copies come from just below next_seq, the newest chunks; with no
    // item qualifying it falls back to a plain ack.
    if (copies_allowed && du_ver >= 2 && now - last_copies_tx >= std::max(0.25 * srtt, 0.01)) {
        auto [items, count] = build_copies(next_seq, 1224, now);
        if (count >= 1) {
            last_copies_tx = now;
            Bytes out = du_header(kDuAckCopies, session);
            put_u32_le(out, next_expected);
            put_u32_le(out, mask);
            out.push_back(count);
            out.insert(out.end(), items.begin(), items.end());
            send_counted(out, now, SendKind::Ack);
            return;
        }
    }
    Bytes out = du_header(kDuAck, session);
    put_u32_le(out, next_expected);
    put_u32_le(out, mask);
    send_counted(out, now, SendKind::Ack);
}

// The first reason sticks. Unless the peer said bye, the bye is sent three times, since nothing
// resends it.
void UdpPeer::close(const std::string& reason) {
    if (end_reason) return;
    end_reason = reason;
    if (reason == "peer") return;
    Bytes bye = du_header(kDuBye, session);
    for (int i = 0; i < 3; ++i) link_.send(bye);
}

}  // namespace tevra::core::nettest
