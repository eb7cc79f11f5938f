/*
 * Runs the quick UDP check of one relay. It makes three ping attempts, each on a freshly connected
 * socket with a new random session, and keeps the smallest reply time. Only when one of them was
 * answered does a burst of 40 padded pings go out on another socket. The burst sends without
 * blocking and drains replies between sends, then switches to blocking reads until every index is
 * marked or one shared deadline passes. Replies are matched by session and by the sequence byte
 * each packet carries, and the counts are judged by burst_usable.
 */
#include "core/nettest/relay_probes.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>

#include "core/nettest/du_packet.h"
#include "platform/random.h"

namespace tevra::core::nettest {
namespace {

using Steady = std::chrono::steady_clock;

// Reply buffers of the burst and the quick probe; a longer datagram counts as a failed receive.
constexpr std::size_t kSmallReply = 64;
// A relay that floods must not hold the burst's sends back: one pass between two sends drains at
// most this many datagrams and for at most this long, as the stream test's rounds do; the rest
// waits for the next pass or the final wait.
constexpr std::size_t kMaxDatagramsPerPass = 256;
constexpr auto kMaxDrainPerPass = std::chrono::milliseconds(20);

// Truncates toward zero: 1.5 s gives 1500000 µs, and fractions of a microsecond are dropped.
std::chrono::microseconds micros(double secs) {
    return std::chrono::microseconds(static_cast<long long>(secs * 1e6));
}

// One datagram into `buf`; none on a failed receive, including one too long for the buffer.
std::optional<std::size_t> receive_one(platform::Ipv4Socket& s, std::span<std::uint8_t> buf) {
    std::error_code ec;
    std::size_t got = s.receive_datagram(buf, ec);
    // A length beyond the buffer is rejected, so a span built from the result never reaches past
    // `buf`.
    if (ec || got > buf.size()) return std::nullopt;
    return got;
}

// One datagram into `buf` before `deadline`; none once the deadline has passed, on a failed
// receive or when the wait cannot be set.
std::optional<std::size_t> receive_before(platform::Ipv4Socket& s, Steady::time_point deadline,
                                          std::span<std::uint8_t> buf) {
    // The timeout is recomputed from the time left on each call, so a loop of receives shares one
    // deadline instead of restarting the wait for every datagram.
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Steady::now());
    if (left.count() <= 0) return std::nullopt;
    std::error_code ec;
    s.set_read_timeout_us(left, ec);
    if (ec) return std::nullopt;
    return receive_one(s, buf);
}

}  // namespace

bool burst_usable(bool ping_answered, const BurstCounts& c) {
    // Example: got 35 with tail 2 is not usable; got 30 with tail 3 is.
    return ping_answered && c.got >= 30 && c.tail >= 3;
}

std::optional<int> burst_answer_index(std::span<const std::uint8_t> d, std::uint32_t session) {
    // Eleven bytes are needed because the sequence occupies bytes 7 to 10, written little-endian
    // by run_burst.
    if (d.size() < 11 || d[0] != 'D' || d[1] != 'U' || d[2] != kDuPingReply) return std::nullopt;
    if (read_u32_le(d, 3) != session) return std::nullopt;
    // For k = 12 the sequence 0xB000000C arrives as bytes 0C 00 00 B0: byte 10's high nibble is
    // 0xB and byte 7 is the index 12.
    if ((d[10] >> 4) != 0xB || d[7] >= kBurstSize) return std::nullopt;
    return d[7];
}

BurstCounts run_burst(platform::Ipv4Socket& socket, std::uint32_t session,
                      const NettestTimings& timings) {
    Bytes packet = du_header(kDuPing, session);
    // The sequence is written over bytes 7 to 10 of this buffer before each send; the padding is
    // left as it is.
    packet.resize(kBurstPacketSize, 0x5A);
    std::array<bool, kBurstSize> marks{};
    std::array<std::uint8_t, kSmallReply> buf{};
    auto mark = [&](std::size_t len) {
        if (auto k = burst_answer_index(std::span(buf.data(), len), session)) marks[*k] = true;
    };
    std::error_code ec;
    // Without blocking, the drain loop ends as soon as nothing is queued, so sends are not delayed
    // by a quiet relay.
    socket.set_nonblocking(true, ec);
    for (int k = 0; k < kBurstSize; ++k) {
        std::uint32_t seq = 0xB0000000u + static_cast<std::uint32_t>(k);
        for (int i = 0; i < 4; ++i) packet[7 + i] = static_cast<std::uint8_t>(seq >> (8 * i));
        std::error_code send_ec;
        // A failed send is ignored; it only shows up as an unmarked index.
        socket.send(packet, send_ec);
        // The pause follows k = 3, 7, …, 39, which is ten pauses and about 20 ms in all.
        if (k % 4 == 3) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const auto pass_start = Steady::now();
        for (std::size_t n = 0;
             n < kMaxDatagramsPerPass && Steady::now() - pass_start < kMaxDrainPerPass; ++n) {
            auto len = receive_one(socket, buf);
            if (!len) break;
            mark(*len);
        }
    }
    ec.clear();
    // Blocking again, so the read timeout set by receive_before governs the final wait, which is
    // measured from the end of the sends.
    socket.set_nonblocking(false, ec);
    auto deadline = Steady::now() + micros(timings.burst_answer_wait());
    auto all = [&] { return std::all_of(marks.begin(), marks.end(), [](bool m) { return m; }); };
    // Duplicate answers mark the same index again, so they never inflate the counts.
    while (!all()) {
        auto len = receive_before(socket, deadline, buf);
        if (!len) break;
        mark(*len);
    }
    BurstCounts out;
    for (int k = 0; k < kBurstSize; ++k) {
        if (!marks[k]) continue;
        ++out.got;
        // Counts answers among indices 34 to 39.
        if (k >= kBurstTailFrom) ++out.tail;
    }
    return out;
}

std::uint32_t draw_u32() {
    auto bytes = platform::random_bytes(4);
    return read_u32_le(bytes);
}

nlohmann::json QuickProbeResult::to_json() const {
    nlohmann::json out = nlohmann::json::object();
    out["got"] = got;
    out["ms"] = ms ? nlohmann::json(*ms) : nlohmann::json(nullptr);
    out["n"] = kBurstSize;
    out["tail"] = tail;
    out["usable"] = usable;
    return out;
}

QuickProbeResult probe_relay_udp(std::uint32_t ip, std::uint16_t port,
                                 const NettestTimings& timings) {
    QuickProbeResult result;
    platform::Ipv4Endpoint relay{ip, port};
    std::array<std::uint8_t, kSmallReply> buf{};
    // Each attempt has its own session, so a late reply to an earlier attempt fails the session
    // check.
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::error_code ec;
        platform::Ipv4Socket socket = platform::Ipv4Socket::udp_connected(relay, ec);
        // When the socket cannot be opened, the attempt is skipped, but the pause below still
        // follows.
        if (socket.is_open()) {
            std::uint32_t session = draw_u32();
            auto t0 = Steady::now();
            Bytes ping = du_header(kDuPing, session);
            put_u64_le(ping,
                       static_cast<std::uint64_t>(
                           std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::now() - t0)
                               .count()));
            std::error_code send_ec;
            socket.send(ping, send_ec);
            auto deadline = t0 + micros(timings.ping_answer_wait());
            // A failed send skips the wait. Unmatched datagrams are skipped without extending the
            // deadline, which counts from t0.
            while (!send_ec) {
                auto len = receive_before(socket, deadline, buf);
                if (!len) break;
                std::span<const std::uint8_t> d(buf.data(), *len);
                // Only the header is checked here; seven bytes cover it.
                if (d.size() < 7 || d[0] != 'D' || d[1] != 'U' || d[2] != kDuPingReply ||
                    read_u32_le(d, 3) != session) {
                    continue;
                }
                auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - t0)
                              .count();
                std::uint64_t whole =
                    std::min<std::uint64_t>(static_cast<std::uint64_t>(ms), 4294967295u);
                // The value is clamped to the u32 range, and the minimum over the attempts is
                // kept: answers of 42, none and 38 give 38.
                result.ms = result.ms ? std::min(*result.ms, whole) : whole;
                break;
            }
            socket.close();
        }
        // The pause follows every attempt, the last one included.
        std::this_thread::sleep_for(micros(timings.ping_pause()));
    }
    if (result.ms) {
        std::error_code ec;
        platform::Ipv4Socket socket = platform::Ipv4Socket::udp_connected(relay, ec);
        if (socket.is_open()) {
            BurstCounts counts = run_burst(socket, draw_u32(), timings);
            result.got = counts.got;
            result.tail = counts.tail;
        }
    }
    // Without an answered ping the result is never usable. If the burst socket failed, got and
    // tail stay 0 and the result is not usable either.
    result.usable = burst_usable(result.ms.has_value(), {result.got, result.tail});
    return result;
}

}  // namespace tevra::core::nettest
