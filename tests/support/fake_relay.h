// A relay node for tests: UDP and TCP on one port of an exact 127.0.0.x address, speaking the
// relay's side of every exchange of the launcher's relay tests (ping and burst answers, hello
// replies of DU version 1 or 2, and the simulated match over the reliable UDP transport or over
// TCP: ticks with sync echoes, ping echoes, relayed turns, other players' traffic, a closing
// report, the gateway summary, bye), plus the "PRB1" throughput listener on a second port. Knobs
// make it slow, jittery, lossy, reordering, pausing or cut, so every verdict of the stream test
// can be produced on purpose, and a hostile TCP side (junk, broken framing, a flood, a half-open
// connection, a trickle) to prove the launcher survives it. One session per (client address,
// session id).
//
// Runs on one thread of its own for the life of the object; `stats` may be read from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace tevra::test {

// How a match ends early, `cut_after` into it: the relay goes silent, sends bye (UDP) or closes
// (TCP), closes the TCP connection in order, or resets it.
enum class RelayCut { None, Silent, Bye, Close, Reset };

// What a hostile or broken relay does with the match stream of a TCP connection.
enum class RelayTcpHostility {
    None,
    // Well-framed messages the launcher must ignore go out with every tick: empty frames, unknown
    // types, known types cut too short, echoes of pings and syncs never sent, unknown tags.
    JunkFrames,
    // Once, `cut_after` into the match, a frame whose length field claims 3 bytes more than it
    // holds; the match goes on, but the launcher's framing is lost from there.
    WrongLength,
    // Every second 64 random bytes that are no frame at all go out between the messages.
    NotFrames,
    // `cut_after` into the match the relay sends the head and half the bytes of a frame that
    // claims 65535, then nothing more; the connection stays open.
    CutFrame,
    // The relay sends as fast as the connection takes them: 5-byte tick frames between its real
    // messages, megabytes a second.
    Flood,
    // The relay accepts the connection and then neither reads nor writes.
    HalfOpen,
    // The relay's stream goes out one byte at a time, `trickle_every` apart.
    Trickle,
};

struct FakeRelayOptions {
    // The exact address both sockets bind to.
    std::string address = "127.0.0.1";
    // The relay port and the "PRB1" port to bind (0: free ones), so that relays on different
    // 127.0.0.x addresses can share the ports a check uses for every node.
    std::uint16_t port = 0;
    std::uint16_t throughput_port = 0;
    // false: the UDP port is bound but never answers anything.
    bool udp_answers = true;
    // false: nothing listens on TCP (connects are refused).
    bool tcp_open = true;
    bool answer_pings = true;
    // Only the first `burst_answers` burst packets of a burst are answered.
    int burst_answers = 40;
    // Added to every answer (pings, bursts, hello, stream); plus up to `jitter` at random.
    std::chrono::milliseconds echo_delay{0};
    std::chrono::milliseconds jitter{0};
    bool answer_hello = true;
    // 7: a version-1 reply without a version byte; 8: with `hello_version`.
    std::size_t hello_reply_size = 8;
    std::uint8_t hello_version = 2;
    // Noise datagrams sent before each ping and hello answer: random bytes (at most 64), headers
    // cut short, answers of other sessions and of unknown types.
    int noise_before_answers = 0;
    // Share (0 to 1) of first transmissions of data chunks lost, in each direction.
    double loss_first = 0;
    // Share of the relay's datagrams held back and sent after the next one.
    double reorder = 0;
    // The session is opened but the relay never sends stream bytes.
    bool stream_silent = false;
    // Ticks stop for `pause_for` at `pause_at` into the match (negative: never).
    std::chrono::milliseconds pause_at{-1};
    std::chrono::milliseconds pause_for{0};
    RelayCut cut = RelayCut::None;
    std::chrono::milliseconds cut_after{0};
    RelayTcpHostility tcp_hostile = RelayTcpHostility::None;
    std::chrono::milliseconds trickle_every{1};
    // The closing report, sent once the launcher's stream has been quiet for
    // `report_after_quiet`; empty: none.
    std::string closing_report = R"({"gaps":0,"max_gap_ms":100})";
    std::chrono::milliseconds report_after_quiet{400};
    // Answer the end packet with a gateway summary {"rx":..,"up_lost":..}.
    bool gateway_summary = true;
    // "PRB1" listener: bytes sent per request (0: no listener).
    std::uint64_t throughput_bytes = 256 * 1024;
    std::uint32_t seed = 12345;
};

struct FakeRelayStats {
    std::uint64_t pings = 0;
    std::uint64_t burst_packets = 0;
    std::uint64_t hellos = 0;
    std::uint64_t udp_sessions = 0;
    std::uint64_t tcp_connects = 0;
    std::uint64_t tcp_matches = 0;
    // Launcher data chunks whose first transmission the relay dropped, and the relay's own.
    std::uint64_t dropped_up = 0;
    std::uint64_t dropped_down = 0;
    // The relay's datagrams sent out of order.
    std::uint64_t held_back = 0;
    std::uint64_t end_packets = 0;
    std::uint64_t throughput_requests = 0;
    // Launcher stream messages the relay parsed, by type: syncs, pings, turns.
    std::uint64_t syncs = 0;
    std::uint64_t match_pings = 0;
    std::uint64_t turns = 0;
    // Data chunks the relay's transport delivered in order, and duplicates it saw.
    std::uint64_t chunks_delivered = 0;
    std::uint64_t duplicates = 0;
    // Bytes of the match stream written on TCP connections.
    std::uint64_t tcp_bytes_out = 0;
};

class FakeRelay {
public:
    explicit FakeRelay(FakeRelayOptions options = {});
    ~FakeRelay();
    FakeRelay(const FakeRelay&) = delete;
    FakeRelay& operator=(const FakeRelay&) = delete;

    // The bound address (host byte order), the relay port (UDP and TCP) and the PRB1 port.
    std::uint32_t ip() const;
    std::uint16_t port() const;
    std::uint16_t throughput_port() const;
    FakeRelayStats stats() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace tevra::test
