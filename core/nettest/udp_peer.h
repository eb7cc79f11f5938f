// The reliable, ordered transport of the stream test over UDP: numbered stream chunks of at most
// 1200 bytes in data packets, acknowledgements with a cumulative number and a 32-bit mask,
// resends on a retransmission timer, a tail probe and duplicate acknowledgements (under a resend
// budget), redundant copies of fresh chunks in DU version 2, reordering on receipt, and the
// counters the stream test's report shows. Symmetric: the fake relay of the tests runs the same
// code for its side.
//
// A `UdpPeer` belongs to one thread (the stream test's) and has no lock. Its datagram link and
// its clock are given to it, so tests can run it against a simulated network in simulated time;
// the caller owns both and keeps them alive while the peer lives.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "core/nettest/du_packet.h"
#include "platform/ipv4_socket.h"

namespace tevra::core::nettest {

// Where the peer's datagrams go and come from.
class DatagramLink {
public:
    virtual ~DatagramLink() = default;
    // One datagram out; false when the send failed.
    virtual bool send(std::span<const std::uint8_t> datagram) = 0;
    // One datagram into `out`, waiting at most `wait` seconds (0: only what is there now). None
    // on a time-out, an error, or a datagram longer than `out`.
    virtual std::optional<std::size_t> receive(std::span<std::uint8_t> out, double wait) = 0;
};

// Seconds since the peer's start instant.
class PeerClock {
public:
    virtual ~PeerClock() = default;
    virtual double now() const = 0;
};

// A link over a connected UDP socket (blocking with a read time limit for a wait, non-blocking
// otherwise); the socket stays the caller's.
class SocketLink final : public DatagramLink {
public:
    explicit SocketLink(platform::Ipv4Socket& socket) : socket_(socket) {}
    bool send(std::span<const std::uint8_t> datagram) override;
    std::optional<std::size_t> receive(std::span<std::uint8_t> out, double wait) override;

private:
    platform::Ipv4Socket& socket_;
    int blocking_ = -1;  // unknown
};

// The monotonic clock, counted from `start`.
class SteadyPeerClock final : public PeerClock {
public:
    explicit SteadyPeerClock(std::chrono::steady_clock::time_point start) : start_(start) {}
    double now() const override;

private:
    std::chrono::steady_clock::time_point start_;
};

enum class SendKind { New, Resend, Ack };

struct InFlight {
    Bytes bytes;
    double first_sent = 0;
    double last_sent = 0;
    std::uint32_t sends = 1;
    std::uint32_t copied = 0;
};

class UdpPeer {
public:
    UdpPeer(DatagramLink& link, const PeerClock& clock, std::uint32_t session, std::uint8_t du_ver,
            double silence_limit = 30.0);

    // One round: receive (waiting at most `wait`, at least 1 ms, for the first datagram, then
    // draining what waits, bounded per round), then the timers, the send pump and the
    // acknowledgements.
    void poll(double wait);
    // Appends stream bytes to the send queue (joined into chunks of at most 1200 bytes) and runs
    // the send pump. Dropped once the peer has ended.
    void queue_stream(std::span<const std::uint8_t> bytes);
    // Ends the peer with `reason` (the first reason stays); unless it is "peer", sends bye three
    // times.
    void close(const std::string& reason);

    void pump_send_queue(double now);
    bool resend_packet(std::uint32_t seq, double now);
    void process_ack(std::uint32_t base, std::uint32_t bits, double now);
    bool accept_data(std::uint32_t seq, std::span<const std::uint8_t> bytes, bool from_copy,
                     double now);
    void schedule_ack(bool accepted, double now);
    void send_ack(double now, bool copies_allowed);
    Bytes build_data_packet(std::uint32_t seq, double now);
    std::pair<Bytes, std::uint8_t> build_copies(std::uint32_t below, std::size_t budget,
                                                double now);
    std::uint32_t receive_mask() const;
    void send_counted(std::span<const std::uint8_t> datagram, double now, SendKind kind);
    // Handles one received datagram (already read off the link).
    void handle_datagram(std::span<const std::uint8_t> datagram, double now);
    void run_timers(double now);

    double rto() const;

    // Identity.
    std::uint32_t session = 0;
    std::uint8_t du_ver = 1;

    // Send side.
    std::deque<Bytes> send_queue;
    std::uint32_t next_seq = 0;
    std::map<std::uint32_t, InFlight> in_flight;
    std::uint64_t bytes_in_flight = 0;
    bool timer_armed = false;
    double timer_deadline = 0;
    double backoff = 1.0;
    bool probe_sent = false;
    std::uint32_t peer_base = 0;
    std::uint32_t peer_bits = 0;
    std::optional<std::uint32_t> last_ack_base;
    std::optional<std::uint32_t> last_fast_resent;
    std::uint32_t dupacks = 0;
    double new_tokens = 20;
    double new_refill = 0;
    double resend_rate = 20;
    double resend_cap = 20;
    double resend_tokens = 20;
    double resend_refill = 0;
    double send_rate = 0;
    double rate_time = 0;
    std::uint64_t rate_sent_new = 0;
    double window_start = 0;
    std::uint64_t window_new = 0;
    std::uint64_t window_resends = 0;
    std::uint64_t window_all = 0;
    bool copies_on = false;
    bool storm = false;

    // Receive side.
    std::uint32_t next_expected = 0;
    std::map<std::uint32_t, Bytes> reorder_buffer;
    std::optional<std::uint32_t> highest_seen;
    std::map<std::uint32_t, double> missing_since;
    std::map<std::uint32_t, double> copy_filled;
    Bytes rx_stream;
    int ack_state = 0;
    double last_rx = 0;
    double last_tx = 0;
    double last_ack_tx = 0;
    double last_copies_tx = 0;

    // Round-trip estimate (seconds).
    double srtt = 0.15;
    double rttvar = 0.05;
    bool rtt_init = false;
    std::uint64_t max_rtt_ms = 0;

    std::optional<std::string> end_reason;
    std::optional<nlohmann::json> server_report;

    std::uint64_t sent_new = 0, resent = 0, copies = 0, filled = 0, delivered = 0, out_of_order = 0,
                  acks_sent = 0, duplicates = 0, pkts_in = 0, pkts_out = 0, bytes_in = 0,
                  bytes_out = 0, budget_skip = 0, down_lost = 0, reordered = 0;
    std::set<std::uint32_t> lost;
    std::set<std::uint32_t> resent_seqs;

    // Datagrams of a type the peer does not handle itself (ping replies, hello replies, end
    // packets), for a caller that wants them; the fake relay reads its end packets here.
    std::deque<Bytes> other_datagrams;
    bool keep_other_datagrams = false;

    const PeerClock& clock() const { return clock_; }

private:
    DatagramLink& link_;
    const PeerClock& clock_;
    double silence_limit_;
};

// Largest JSON text and nesting taken from a relay (closing report, gateway summary).
inline constexpr std::size_t kMaxRelayJsonBytes = 64 * 1024;
inline constexpr int kMaxRelayJsonDepth = 16;
// Parses relay-supplied JSON within the size and depth limits; none when it is not valid JSON or
// exceeds them.
std::optional<nlohmann::json> parse_relay_json(std::span<const std::uint8_t> text);

}  // namespace tevra::core::nettest
