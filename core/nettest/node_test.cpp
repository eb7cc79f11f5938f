/*
 * Runs the per-node probes of the relay test, then hands the record to the stream test.
 * relay_node_probes pings the relay five times on one UDP socket and runs a burst on a fresh
 * socket only if a ping was answered. It then times a TCP connect and writes these figures into a
 * JSON record. Last, it waits at a shared barrier so the node threads start their matches
 * together. relay_node_test returns the record as it is when the probes saw a cancel; otherwise it
 * moves the record and inputs into relay_stream_test. The live phase set at each step lets a
 * watcher follow the node.
 */
#include "core/nettest/node_test.h"

#include <array>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "core/nettest/du_packet.h"
#include "core/nettest/measurements.h"
#include "core/nettest/relay_list.h"
#include "core/nettest/relay_probes.h"
#include "platform/ipv4_socket.h"

namespace tevra::core::nettest {
namespace {

using Steady = std::chrono::steady_clock;

constexpr std::size_t kPingReplyBuffer = 256;

std::chrono::microseconds micros(double secs) {
    // Truncates to whole microseconds but never below 1, so a timing scaled near zero still gives
    // a positive wait.
    return std::chrono::microseconds(std::max<long long>(static_cast<long long>(secs * 1e6), 1));
}

void set_phase(NodeLive* live, const char* phase) {
    // live may be null, and then no phase is reported.
    if (live) live->update([&](NodeLiveState& s) { s.phase = phase; });
}

// Five pings on one socket; the round-trip times in ms of those answered.
std::vector<double> ping_series(platform::Ipv4Socket& socket, const NettestTimings& timings) {
    std::vector<double> rtts;
    std::uint32_t session = draw_session_id();
    std::array<std::uint8_t, kPingReplyBuffer> buf{};
    for (std::uint32_t i = 0; i < 5; ++i) {
        Bytes ping = du_header(kDuPing, session);
        // Each ping carries its own word after the header. An answer is taken only when it is a
        // ping reply of this session and its bytes 7 to 10 equal the ping's; any other datagram is
        // skipped.
        put_u32_le(ping, 0xA0000000u + i);
        for (char c : std::string_view("nettest")) ping.push_back(static_cast<std::uint8_t>(c));
        auto t0 = Steady::now();
        std::error_code ec;
        socket.send(ping, ec);
        // A send failure ends the series early, returning the times gathered so far.
        if (ec) break;
        auto deadline = t0 + micros(timings.ping_answer_wait());
        while (true) {
            auto left =
                std::chrono::duration_cast<std::chrono::microseconds>(deadline - Steady::now());
            if (left.count() <= 0) break;
            std::error_code t_ec;
            // The read timeout is set to what is left of this ping's wait before each receive, so
            // skipped datagrams do not stretch the wait.
            socket.set_read_timeout_us(left, t_ec);
            std::error_code r_ec;
            std::size_t got = socket.receive_datagram(buf, r_ec);
            // A receive error or timeout gives up on this ping only; the series goes on with the
            // next.
            if (r_ec || got > buf.size()) break;
            std::span<const std::uint8_t> d(buf.data(), got);
            if (accepted_du_type(d, session) != std::optional<std::uint8_t>(kDuPingReply)) continue;
            if (!std::equal(d.begin() + 7, d.begin() + 11, ping.begin() + 7)) continue;
            rtts.push_back(std::chrono::duration<double, std::milli>(Steady::now() - t0).count());
            break;
        }
        // The pause follows every ping, answered or not.
        std::this_thread::sleep_for(micros(timings.ping_pause()));
    }
    return rtts;
}

}  // namespace

nlohmann::json relay_node_probes(const NodeTestInput& in) {
    auto cancelled = [&] { return in.cancel && in.cancel->load(); };
    const NettestTimings& timings = in.timings;
    platform::Ipv4Endpoint relay{in.ip, in.port};
    set_phase(in.live, "ping");

    std::vector<double> rtts;
    {
        std::error_code ec;
        platform::Ipv4Socket socket = platform::Ipv4Socket::udp_connected(relay, ec);
        // A socket that did not open leaves rtts empty, which also skips the burst.
        if (socket.is_open()) rtts = ping_series(socket, timings);
    }
    BurstCounts burst;
    if (!rtts.empty() && !cancelled()) {
        set_phase(in.live, "burst");
        std::unique_lock<std::mutex> lock;
        // When a burst_lock is given, nodes sharing it run their bursts one at a time. The lock is
        // held until the end of this block, after the burst socket is gone.
        if (in.burst_lock) lock = std::unique_lock(*in.burst_lock);
        std::error_code ec;
        platform::Ipv4Socket socket = platform::Ipv4Socket::udp_connected(relay, ec);
        if (socket.is_open()) burst = run_burst(socket, draw_session_id(), timings);
    }

    nlohmann::json r = nlohmann::json::object();
    r["ip"] = ipv4_text(in.ip);
    nlohmann::json ping = nlohmann::json::object();
    ping["n"] = static_cast<std::uint64_t>(rtts.size());
    if (rtts.empty()) {
        ping["best"] = nullptr;
        ping["med"] = nullptr;
        // With no answer, best and med are null and relay_ms is -1.
        ping["relay_ms"] = -1;
    } else {
        ping["best"] = rounded(*std::min_element(rtts.begin(), rtts.end()));
        ping["med"] = rounded(quantile(rtts, 0.5));
        // relay_ms is the floor of the fastest among the first three answers at most. E.g. answers
        // of 42.7, 38.2, 50.1 and 30.0 give 38.
        auto first =
            rtts.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(rtts.size(), 3));
        ping["relay_ms"] =
            static_cast<std::int64_t>(std::floor(*std::min_element(rtts.begin(), first)));
    }
    r["ping"] = ping;
    r["burst"] = {{"got", burst.got},
                  {"tail", burst.tail},
                  {"n", kBurstSize},
                  {"usable", burst_usable(!rtts.empty(), burst)}};

    // A cancel seen here skips the TCP connect and marks the record; the barrier below is still
    // entered and this node counted.
    if (cancelled()) {
        r["cancelled"] = true;
    } else {
        set_phase(in.live, "tcp");
        auto t0 = Steady::now();
        std::error_code ec;
        auto limit = std::chrono::milliseconds(
            std::max<long long>(static_cast<long long>(timings.tcp_connect_timeout() * 1000), 1));
        platform::Ipv4Socket tcp = platform::Ipv4Socket::tcp_connect(relay, limit, ec);
        nlohmann::json connect_ms = nullptr;
        // A failed connect leaves connect_ms null. A successful socket is closed right away, only
        // its time kept.
        if (tcp.is_open()) {
            connect_ms =
                rounded(std::chrono::duration<double, std::milli>(Steady::now() - t0).count());
            tcp.close();
        }
        r["tcp"] = {{"connect_ms", connect_ms}};
        set_phase(in.live, "wait");
    }

    if (in.barrier) {
        // fetch_add returns the count before this thread, so adding 1 gives this thread's place,
        // and the last to arrive does not wait. Others poll every 20 ms until all have arrived,
        // the limit passes or a cancel is seen.
        std::uint64_t arrived = in.barrier->arrived.fetch_add(1) + 1;
        if (arrived < in.barrier->total.load()) {
            auto start = Steady::now();
            double limit = timings.barrier_limit();
            while (std::chrono::duration<double>(Steady::now() - start).count() < limit &&
                   !cancelled() && in.barrier->arrived.load() < in.barrier->total.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
    }
    return r;
}

nlohmann::json relay_node_test(NodeTestInput in) {
    nlohmann::json r = relay_node_probes(in);
    // A cancelled record goes back without a stream test.
    if (r.contains("cancelled")) return r;
    StreamTestInput stream;
    stream.record = std::move(r);
    stream.ip = in.ip;
    stream.port = in.port;
    stream.players = in.players;
    stream.game_secs = in.game_secs;
    stream.cancel = in.cancel;
    stream.live = in.live;
    stream.timings = in.timings;
    return relay_stream_test(std::move(stream));
}

}  // namespace tevra::core::nettest
