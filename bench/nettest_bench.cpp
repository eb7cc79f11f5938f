// The relay stream test's reliable UDP transport: CPU per simulated match (both ends in one
// process, simulated network and clock, one-millisecond steps) and throughput over loopback
// against the transport's own pacing ceiling and a plain UDP blast measured in the same run.
//
//   build/bench/nettest_bench [seconds_of_loopback=5]
#include <sys/resource.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <thread>

#include "core/nettest/udp_peer.h"
#include "platform/ipv4_socket.h"
#include "tests/support/sim_network.h"

using namespace tevra::core::nettest;
using tevra::platform::Ipv4Endpoint;
using tevra::platform::Ipv4Socket;
using Steady = std::chrono::steady_clock;

namespace {

// Adds user and system CPU time for the whole process, seconds plus microseconds, so work done on
// other threads is counted too.
double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

using tevra::test::SimClock;

// One direction of the simulated network. Each datagram is either dropped with probability loss or
// held for 30 ms of simulated time, and take hands datagrams out in delivery order.
struct SimPath {
    const SimClock* clock = nullptr;
    double loss = 0;
    // The fixed seed makes the loss pattern repeat from run to run. Both paths start with the same
    // seed.
    std::mt19937 rng{11};
    // Keyed by delivery time. Datagrams with equal keys are inserted after the ones already there,
    // so datagrams sent in the same step keep their send order.
    std::multimap<double, Bytes> transit;
    void send(std::span<const std::uint8_t> d) {
        if (std::uniform_real_distribution<double>(0, 1)(rng) < loss) return;
        transit.emplace(clock->t + 0.03, Bytes(d.begin(), d.end()));
    }
    std::optional<Bytes> take() {
        // Returns nothing until the earliest datagram's delivery time has come. For example, one
        // sent at t = 1.000 becomes available at the step where t reaches 1.030.
        if (transit.empty() || transit.begin()->first > clock->t) return std::nullopt;
        Bytes d = std::move(transit.begin()->second);
        transit.erase(transit.begin());
        return d;
    }
};

using SimLink = tevra::test::SimLink<SimPath>;

// One 60-second match's traffic both ways, in simulated time.
double simulated_match_cpu(double loss) {
    SimClock clock;
    SimPath up, down;
    // up carries launcher-to-relay traffic and down carries the reverse. Each link sends on one
    // path and receives from the other.
    up.clock = down.clock = &clock;
    up.loss = down.loss = loss;
    SimLink a, b;
    a.out = &up;
    a.in = &down;
    b.out = &down;
    b.in = &up;
    UdpPeer launcher(a, clock, 1, 2), relay(b, clock, 1, 2);
    Bytes sync(32, 1), ping(7, 2), turn(120, 3), tick(40, 4);
    double start = cpu_seconds();
    // 60,000 one-millisecond steps make 60 simulated seconds. That gives 600 syncs, 240 pings and
    // 120 turns from the launcher, and 600 ticks from the relay.
    for (int ms = 0; ms < 60000; ++ms) {
        clock.t = ms / 1000.0;
        if (ms % 100 == 50) launcher.queue_stream(sync);
        if (ms % 250 == 100) launcher.queue_stream(ping);
        if (ms % 500 == 0) launcher.queue_stream(turn);
        if (ms % 100 == 0) relay.queue_stream(tick);
        launcher.poll(0);
        relay.poll(0);
        // Delivered stream bytes are dropped after each step so the receive buffers do not grow
        // across the match.
        launcher.rx_stream.clear();
        relay.rx_stream.clear();
    }
    return cpu_seconds() - start;
}

// Bytes a second through the transport over loopback for `secs`.
double transport_throughput(double secs) {
    std::error_code ec;
    // Port 0 lets the system pick a free port, which is then read back with local_port so the
    // sender can connect to it.
    Ipv4Socket rx_connected = Ipv4Socket::udp_bound_to({0x7F000001, 0}, ec);
    std::uint16_t rx_port = rx_connected.local_port(ec);
    Ipv4Socket tx_socket = Ipv4Socket::udp_connected({0x7F000001, rx_port}, ec);
    // The sender's own port is read back so that the reply link in the receiver thread can address
    // it.
    std::uint16_t tx_port = tx_socket.local_port(ec);
    auto start = Steady::now();
    // Both peers use this one clock, because the receiver thread captures it by reference.
    SteadyPeerClock clock(start);
    SocketLink tx_link(tx_socket);
    UdpPeer sender(tx_link, clock, 7, 2);
    // received and stop are atomic because the receiver thread updates and polls them while the
    // main thread runs its send loop.
    std::atomic<std::uint64_t> received{0};
    std::atomic<bool> stop{false};
    std::jthread receiver([&] {
        // The receiving peer answers to the sender's address from its unconnected socket.
        struct Reply final : DatagramLink {
            Ipv4Socket* s;
            Ipv4Endpoint to;
            bool send(std::span<const std::uint8_t> d) override {
                std::error_code e;
                s->send_to(d, to, e);
                return !e;
            }
            std::optional<std::size_t> receive(std::span<std::uint8_t> out, double wait) override {
                std::error_code e;
                // Turns the wait in seconds into a read timeout of at least 1 ms. A wait of 0.002
                // gives 2000 µs, and a wait of 0 gives 1000 µs.
                s->set_read_timeout_us(
                    std::chrono::microseconds(static_cast<long long>(std::max(wait, 0.001) * 1e6)),
                    e);
                Ipv4Endpoint from;
                bool v4 = false;
                std::size_t n = s->receive_from(out, from, v4, e);
                // Any error, including a timeout, and any reported length larger than the buffer
                // both yield no datagram.
                if (e || n > out.size()) return std::nullopt;
                return n;
            }
        } reply;
        reply.s = &rx_connected;
        reply.to = {0x7F000001, tx_port};
        UdpPeer peer(reply, clock, 7, 2);
        while (!stop) {
            peer.poll(0.002);
            // Counts only delivered stream bytes, so headers and repeated datagrams are not
            // included in the throughput.
            received += peer.rx_stream.size();
            peer.rx_stream.clear();
        }
    });
    // Each block is 24,000 bytes, the payload of twenty 1200-byte datagrams.
    Bytes block(1200 * 20, 0x33);
    while (std::chrono::duration<double>(Steady::now() - start).count() < secs) {
        // Adds a block only while the queue holds fewer than 64 entries, so the sender never runs
        // out of data while the queue stays bounded.
        if (sender.send_queue.size() < 64) sender.queue_stream(block);
        sender.poll(0.002);
    }
    // Once stop is set, the receiver leaves its loop after at most one more poll, and join waits
    // for that.
    stop = true;
    receiver.join();
    // Divides by the requested seconds rather than the measured time.
    return static_cast<double>(received.load()) / secs;
}

// A plain blast of 1200-byte datagrams over loopback for `secs`, as the reference.
double raw_udp_throughput(double secs) {
    std::error_code ec;
    Ipv4Socket rx = Ipv4Socket::udp_bound_to({0x7F000001, 0}, ec);
    std::uint16_t port = rx.local_port(ec);
    Ipv4Socket tx = Ipv4Socket::udp_connected({0x7F000001, port}, ec);
    std::atomic<std::uint64_t> received{0};
    std::atomic<bool> stop{false};
    std::jthread reader([&] {
        std::array<std::uint8_t, 2048> buf{};
        // The 2 ms timeout lets the reader notice stop shortly after it is set.
        rx.set_read_timeout_us(std::chrono::microseconds(2000), ec);
        while (!stop) {
            std::error_code e;
            std::size_t n = rx.receive_datagram(buf, e);
            // Receives that end in an error, such as a timeout, add nothing to the count.
            if (!e) received += n;
        }
    });
    Bytes d(1200, 0x44);
    auto start = Steady::now();
    while (std::chrono::duration<double>(Steady::now() - start).count() < secs) {
        std::error_code e;
        tx.send(d, e);
    }
    stop = true;
    reader.join();
    return static_cast<double>(received.load()) / secs;
}

}  // namespace

int main(int argc, char** argv) {
    double secs = argc > 1 ? std::atof(argv[1]) : 5.0;
    double clean = simulated_match_cpu(0);
    double lossy = simulated_match_cpu(0.05);
    std::printf("CPU per simulated 60 s match (both ends): %.1f ms clean, %.1f ms at 5 %% loss\n",
                clean * 1000, lossy * 1000);
    // 250 datagrams a second times 1200 bytes gives 300,000 B/s, which is printed as 300 KB/s.
    double ceiling = 250.0 * 1200.0;
    double transport = transport_throughput(secs);
    // The plain blast runs for at most 2 seconds, whatever the requested length.
    double raw = raw_udp_throughput(std::min(secs, 2.0));
    std::printf(
        "transport over loopback: %.0f KB/s; pacing ceiling 250 x 1200 B = %.0f KB/s; ratio %.2f\n",
        transport / 1000, ceiling / 1000, transport / ceiling);
    std::printf("plain UDP blast over loopback (reference): %.0f KB/s; transport / plain = %.4f\n",
                raw / 1000, transport / raw);
    return 0;
}
