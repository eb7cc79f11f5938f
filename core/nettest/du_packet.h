// The relay test datagrams (`DuPacket`s: "DU", a type, a session id, then a payload) and the
// framing of the match stream that travels inside the data packets or over TCP. Everything here
// builds or reads bytes; nothing touches a socket. Integers inside datagrams are little-endian;
// only the match stream's length prefix is big-endian. Pure functions; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tevra::core::nettest {

using Bytes = std::vector<std::uint8_t>;

enum DuType : std::uint8_t {
    kDuHello = 1,
    kDuHelloReply = 2,
    kDuData = 3,
    kDuAck = 4,
    kDuBye = 5,
    kDuPing = 6,
    kDuPingReply = 7,
    kDuDataCopies = 8,
    kDuAckCopies = 9,
    kDuEnd = 10,
    kDuGatewaySummary = 11,
};

inline constexpr std::size_t kDuHeaderSize = 7;
// The launcher's DU version, carried by its hello.
inline constexpr std::uint8_t kDuVersion = 2;
// Largest stream chunk, and largest copy item, in one data packet.
inline constexpr std::size_t kMaxChunk = 1200;
inline constexpr std::size_t kEndPacketSize = 407;

void put_u16_le(Bytes& out, std::uint16_t v);
void put_u32_le(Bytes& out, std::uint32_t v);
void put_u64_le(Bytes& out, std::uint64_t v);
void put_u16_be(Bytes& out, std::uint16_t v);
// Reads at `at`; the caller has checked the length.
std::uint16_t read_u16_le(std::span<const std::uint8_t> b, std::size_t at = 0);
std::uint32_t read_u32_le(std::span<const std::uint8_t> b, std::size_t at = 0);
std::uint64_t read_u64_le(std::span<const std::uint8_t> b, std::size_t at = 0);
std::uint16_t read_u16_be(std::span<const std::uint8_t> b, std::size_t at = 0);

// The 7 header bytes: "DU", the type, the session id (little-endian).
Bytes du_header(std::uint8_t type, std::uint32_t session);

// The connection test's session id from 8 random bytes: the low 32 bits of their little-endian
// value with bit 0 set (odd, never 0).
std::uint32_t session_id_from(std::span<const std::uint8_t, 8> random);
// Draws one from the system's random source.
std::uint32_t draw_session_id();
// A random u64 from the system's random source.
std::uint64_t draw_random_u64();

// The datagram's type when it has at least 7 bytes, begins with "DU" and carries `session`, and
// is at least as long as its type needs (data 19, ack 15, data with copies 20, ack with copies
// 16, ping reply 11); none for anything else, which the connection test ignores.
std::optional<std::uint8_t> accepted_du_type(std::span<const std::uint8_t> datagram,
                                             std::uint32_t session);

// The DU version a hello reply selects: 2 when it is longer than 7 bytes and byte 7 is 2 or more,
// else 1.
std::uint8_t hello_reply_version(std::span<const std::uint8_t> reply);

// The hello: header type 1, then the version byte 2 (8 bytes).
Bytes hello_packet(std::uint32_t session);
// The end packet: header type 10, zero bytes up to 407 bytes.
Bytes end_packet(std::uint32_t session);

struct CopyItem {
    std::uint32_t seq = 0;
    std::span<const std::uint8_t> bytes;
};
struct CopyItems {
    std::vector<CopyItem> items;
    // Where the bytes after the last item read begin.
    std::size_t end = 0;
    // True when all `count` items were read.
    bool complete = false;
};
// Reads up to `count` copy items starting at `at`; the list ends early at an item whose 6-byte
// head does not fit, whose length is above 1200 or whose bytes run past the datagram's end.
CopyItems read_copy_items(std::span<const std::uint8_t> datagram, std::size_t at,
                          std::uint8_t count);

// The 2-byte big-endian length and the message. `message` is shorter than 65536 bytes.
Bytes frame_message(std::span<const std::uint8_t> message);

// The launcher's first 10 stream bytes: "DWRT", 0x01, players, min(seconds, 90), three zeros.
std::array<std::uint8_t, 10> match_opening(std::uint8_t players, std::uint32_t requested_secs);

// Cuts complete framed messages off the front of `buffer` (an incomplete one stays).
std::vector<Bytes> take_framed_messages(Bytes& buffer);

}  // namespace tevra::core::nettest
