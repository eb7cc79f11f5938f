// The short UDP checks of one relay: the 40-packet burst shared by the connection test's node
// test and the quick probe, and the quick relay probe itself (three pings on fresh sockets, then
// the burst), which the game network check and the launcher-room pings run for every node. They
// never fail: what they find is a value. Blocking; each call runs on its caller's thread and uses
// only its own sockets.
#pragma once

#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

#include "core/nettest/nettest_timings.h"
#include "platform/ipv4_socket.h"

namespace tevra::core::nettest {

inline constexpr int kBurstSize = 40;
inline constexpr int kBurstTailFrom = 34;
inline constexpr std::size_t kBurstPacketSize = 1007;

struct BurstCounts {
    std::uint64_t got = 0;   // answered packets, 0 to 40
    std::uint64_t tail = 0;  // answered among indices 34 to 39
};

// Whether a burst of these counts, after at least one answered ping, carries a game: at least
// 30 answers and at least 3 of the last six.
bool burst_usable(bool ping_answered, const BurstCounts& counts);

// Burst packet k: header type 6 with `session`, the u32 0xB0000000 + k, 996 bytes 0x5A.
// The index of an accepted burst answer (at least 11 bytes, "DU", type 7, `session`, high four
// bits of byte 10 equal to 0xB, byte 7 below 40); none otherwise.
std::optional<int> burst_answer_index(std::span<const std::uint8_t> datagram,
                                      std::uint32_t session);

// Sends the 40 packets on `socket` (connected to the relay) with a 2 ms pause after every fourth,
// draining answers between sends, then waits up to the burst answer wait for the rest.
BurstCounts run_burst(platform::Ipv4Socket& socket, std::uint32_t session,
                      const NettestTimings& timings);

struct QuickProbeResult {
    std::uint64_t got = 0;
    std::optional<std::uint64_t> ms;  // best ping in whole milliseconds
    std::uint64_t tail = 0;
    bool usable = false;

    // {"got","ms","n","tail","usable"} (ms null when no ping was answered; n always 40).
    nlohmann::json to_json() const;
};

// Three pings (a fresh socket each, 1.5 s wait, 50 ms pause after each), then, when one was
// answered, the burst on a new socket.
QuickProbeResult probe_relay_udp(std::uint32_t ip, std::uint16_t port,
                                 const NettestTimings& timings = {});

// A random u32 from the system's random source (the quick probe's session ids: any value).
std::uint32_t draw_u32();

}  // namespace tevra::core::nettest
