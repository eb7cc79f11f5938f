/*
 * Builds and checks the relay test's byte layouts: little-endian integer writers and readers, the
 * 7-byte DU header, session ids from the platform random source, minimum lengths per received
 * type, and the hello, end and copy-item layouts. The readers index the span directly, so callers
 * check lengths first, as accepted_du_type and read_copy_items do. The match stream uses a
 * big-endian 2-byte length prefix instead, written by frame_message and consumed by
 * take_framed_messages from a growing receive buffer.
 */
#include "core/nettest/du_packet.h"

#include <algorithm>
#include <cstring>

#include "platform/random.h"

namespace tevra::core::nettest {

void put_u16_le(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put_u32_le(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put_u64_le(Bytes& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put_u16_be(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}
std::uint16_t read_u16_le(std::span<const std::uint8_t> b, std::size_t at) {
    // Bytes promote to int before the shift, so the high byte keeps its bits; 34 12 gives 0x1234.
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t read_u32_le(std::span<const std::uint8_t> b, std::size_t at) {
    std::uint32_t v = 0;
    // Walks from the highest byte down so the lowest byte is shifted in last; 01 02 03 04 gives
    // 0x04030201.
    for (int i = 3; i >= 0; --i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
    return v;
}
std::uint64_t read_u64_le(std::span<const std::uint8_t> b, std::size_t at) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
    return v;
}
std::uint16_t read_u16_be(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}

Bytes du_header(std::uint8_t type, std::uint32_t session) {
    Bytes out{'D', 'U', type};
    put_u32_le(out, session);
    return out;
}

std::uint32_t session_id_from(std::span<const std::uint8_t, 8> random) {
    // Keeps the low 32 bits and forces bit 0 on, so a draw ending in 0x0A becomes 0x0B and the id
    // is odd.
    return static_cast<std::uint32_t>(read_u64_le(random) & 0xFFFFFFFFu) | 1u;
}

std::uint64_t draw_random_u64() {
    auto bytes = platform::random_bytes(8);
    return read_u64_le(bytes);
}

std::uint32_t draw_session_id() {
    auto bytes = platform::random_bytes(8);
    return session_id_from(std::span<const std::uint8_t, 8>(bytes.data(), 8));
}

std::optional<std::uint8_t> accepted_du_type(std::span<const std::uint8_t> d,
                                             std::uint32_t session) {
    // The session is checked before the length table, so a datagram of another session is dropped
    // whatever its type.
    if (d.size() < kDuHeaderSize || d[0] != 'D' || d[1] != 'U') return std::nullopt;
    if (read_u32_le(d, 3) != session) return std::nullopt;
    std::size_t need = 0;
    // Minimum total lengths per type; any other type, such as hello reply, bye or end, needs only
    // the 7 header bytes.
    switch (d[2]) {
        case kDuData: need = 19; break;
        case kDuAck: need = 15; break;
        case kDuDataCopies: need = 20; break;
        case kDuAckCopies: need = 16; break;
        case kDuPingReply: need = 11; break;
        default: break;
    }
    if (d.size() < need) return std::nullopt;
    return d[2];
}

std::uint8_t hello_reply_version(std::span<const std::uint8_t> reply) {
    // Byte 7 is the first payload byte; a bare 7-byte reply, or a byte of 0 or 1, keeps version 1.
    return reply.size() > kDuHeaderSize && reply[7] >= 2 ? 2 : 1;
}

Bytes hello_packet(std::uint32_t session) {
    Bytes out = du_header(kDuHello, session);
    out.push_back(kDuVersion);
    return out;
}

Bytes end_packet(std::uint32_t session) {
    Bytes out = du_header(kDuEnd, session);
    // Pads 400 zero bytes after the 7 header bytes.
    out.resize(kEndPacketSize, 0);
    return out;
}

CopyItems read_copy_items(std::span<const std::uint8_t> d, std::size_t at, std::uint8_t count) {
    CopyItems out;
    std::size_t pos = at;
    // Each item is a 4-byte seq, a 2-byte length and that many bytes; the spans point into the
    // datagram, which must outlive the result.
    for (std::uint8_t i = 0; i < count; ++i) {
        if (pos + 6 > d.size()) break;
        std::uint32_t seq = read_u32_le(d, pos);
        std::size_t len = read_u16_le(d, pos + 4);
        if (len > kMaxChunk || pos + 6 + len > d.size()) break;
        out.items.push_back({seq, d.subspan(pos + 6, len)});
        pos += 6 + len;
    }
    out.end = std::min(pos, d.size());
    // E.g. count 3 with a second item of length 1300 gives one item, `end` just after it, and
    // complete false.
    out.complete = out.items.size() == count;
    return out;
}

Bytes frame_message(std::span<const std::uint8_t> message) {
    Bytes out;
    out.reserve(message.size() + 2);
    put_u16_be(out, static_cast<std::uint16_t>(message.size()));
    out.insert(out.end(), message.begin(), message.end());
    return out;
}

// Seconds above 90 are clamped, so 120 gives 90.
std::array<std::uint8_t, 10> match_opening(std::uint8_t players, std::uint32_t requested_secs) {
    return {'D',
            'W',
            'R',
            'T',
            0x01,
            players,
            static_cast<std::uint8_t>(std::min<std::uint32_t>(requested_secs, 90)),
            0,
            0,
            0};
}

std::vector<Bytes> take_framed_messages(Bytes& buffer) {
    std::vector<Bytes> out;
    std::size_t pos = 0;
    while (buffer.size() - pos >= 2) {
        std::size_t len = read_u16_be(buffer, pos);
        if (pos + 2 + len > buffer.size()) break;
        out.emplace_back(buffer.begin() + static_cast<std::ptrdiff_t>(pos + 2),
                         buffer.begin() + static_cast<std::ptrdiff_t>(pos + 2 + len));
        pos += 2 + len;
    }
    // Erasing the consumed prefix once leaves a partial frame at the front for the next call; 00
    // 02 41 42 00 05 43 yields one message and keeps 00 05 43.
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(pos));
    return out;
}

}  // namespace tevra::core::nettest
