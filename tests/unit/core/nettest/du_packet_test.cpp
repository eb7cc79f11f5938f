/*
 * Pins down the byte layout of the DU datagrams: a seven-byte header of two marker bytes, a type
 * byte and a little-endian 32-bit session id; the fixed hello and end packets; odd session ids;
 * stream messages framed by a two-byte big-endian length and taken from a receive buffer as they
 * complete; and the shortest length each received type needs to be accepted. It also checks how
 * copy items are read from the two copy-carrying types when the list runs short, when an item is
 * too long, and when the packet's own payload follows the list.
 */
#include "core/nettest/du_packet.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/test_keys.h"

namespace tevra::core::nettest {
namespace {

using test::from_hex;
using test::to_hex;

TEST(DuPacket, HeaderAndFixedPacketsAreByteExact) {
    // 261 is 0x105, written little-endian as 05 01 00 00 after the two marker bytes and the type
    // byte 01, seven bytes in all.
    EXPECT_EQ(to_hex(du_header(1, 261)), "44550105010000");
    // The hello packet is that same header with one more byte, 02.
    EXPECT_EQ(to_hex(hello_packet(261)), "4455010501000002");
    // 407 bytes: the seven-byte header followed by 400 zero bytes.
    EXPECT_EQ(end_packet(1).size(), 407u);
}

TEST(DuPacket, EndPacketIsHeaderAndZeros) {
    Bytes end = end_packet(0x01020304);
    // The session 0x01020304 comes out as 04 03 02 01, and the type byte here is 0a.
    EXPECT_EQ(to_hex(Bytes(end.begin(), end.begin() + 7)), "44550a04030201");
    EXPECT_TRUE(std::all_of(end.begin() + 7, end.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST(DuPacket, SessionIdsAreOdd) {
    std::array<std::uint8_t, 8> six{6, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    std::array<std::uint8_t, 8> seven{7, 0, 0, 0, 0, 0, 0, 0};
    // Only the first four bytes are read, little-endian, since the 0xFF bytes after them leave no
    // trace, and the result is made odd: 6 becomes 7 while 7 is kept.
    EXPECT_EQ(session_id_from(six), 7u);
    EXPECT_EQ(session_id_from(seven), 7u);
    // Twenty random draws give a rough check that the low bit is set on each.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(draw_session_id() & 1u, 1u);
}

TEST(DuPacket, FramingAndMatchOpening) {
    Bytes message(300, 0xAB);
    // The length goes first, high byte first: 300 is 0x012C, so the frame is two bytes longer than
    // the message.
    Bytes framed = frame_message(message);
    ASSERT_EQ(framed.size(), 302u);
    EXPECT_EQ(framed[0], 0x01);
    EXPECT_EQ(framed[1], 0x2C);
    auto opening = match_opening(6, 120);
    // Ten bytes; the first argument 6 lands at index 5, and the second, 120, shows up at index 6
    // as 0x5a, that is 90, while 60 below passes through unchanged.
    EXPECT_EQ(to_hex(Bytes(opening.begin(), opening.end())), "4457525401065a000000");
    auto short_match = match_opening(2, 60);
    EXPECT_EQ(short_match[6], 60);
}

TEST(DuPacket, TakeFramedMessagesLeavesAnIncompleteOne) {
    // The buffer holds one whole framed message and all but the last byte of a second one.
    Bytes buffer = frame_message(Bytes{0x14, 1, 0, 0, 0});
    Bytes second = frame_message(Bytes{0x0A, 0, 0});
    buffer.insert(buffer.end(), second.begin(), second.end() - 1);
    // Complete messages are cut from the front of the buffer in place; the partial frame 00 03 0a
    // 00 stays there for the next call.
    auto messages = take_framed_messages(buffer);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(to_hex(messages[0]), "1401000000");
    EXPECT_EQ(to_hex(buffer), "00030a00");
    // The missing byte completes the frame, so it is taken and nothing is left behind.
    buffer.push_back(0);
    ASSERT_EQ(take_framed_messages(buffer).size(), 1u);
    EXPECT_TRUE(buffer.empty());
    Bytes empty_message = frame_message(Bytes{});
    // A zero-length frame, just 00 00, still counts as one empty message.
    EXPECT_EQ(take_framed_messages(empty_message).size(), 1u);
}

TEST(DuPacket, AcceptanceRules) {
    struct Case {
        const char* name;
        std::string hex;
        std::optional<std::uint8_t> type;
    };
    // Session 0x105 throughout.
    const Case cases[] = {
        {"six bytes", "445502050100", std::nullopt},
        {"marker DV", "44560205010000", std::nullopt},
        {"other session", "44550206010000", std::nullopt},
        {"hello reply, 7 bytes", "44550205010000", 2},
        {"data, 18 bytes", "44550305010000" + std::string(22, '0'), std::nullopt},
        {"data, 19 bytes", "44550305010000" + std::string(24, '0'), 3},
        {"ack, 14 bytes", "44550405010000" + std::string(14, '0'), std::nullopt},
        {"ack, 15 bytes", "44550405010000" + std::string(16, '0'), 4},
        {"data with copies, 19 bytes", "44550805010000" + std::string(24, '0'), std::nullopt},
        {"data with copies, 20 bytes", "44550805010000" + std::string(26, '0'), 8},
        {"ack with copies, 15 bytes", "44550905010000" + std::string(16, '0'), std::nullopt},
        {"ack with copies, 16 bytes", "44550905010000" + std::string(18, '0'), 9},
        {"ping reply, 10 bytes", "44550705010000" + std::string(6, '0'), std::nullopt},
        {"ping reply, 11 bytes", "44550705010000" + std::string(8, '0'), 7},
        {"bye", "44550505010000", 5},
    };
    // Each type has its own floor on the datagram length, counting the seven-byte header: hello
    // reply 7, data 19, ack 15, data with copies 20, ack with copies 16, ping reply 11 and bye 7;
    // one byte short, a different marker or another session id gives nullopt.
    for (const Case& c : cases) {
        EXPECT_EQ(accepted_du_type(from_hex(c.hex), 0x105), c.type) << c.name;
    }
}

TEST(DuPacket, HelloReplyVersion) {
    EXPECT_EQ(hello_reply_version(from_hex("44550205010000")), 1);
    EXPECT_EQ(hello_reply_version(from_hex("4455020501000001")), 1);
    EXPECT_EQ(hello_reply_version(from_hex("4455020501000000")), 1);
    EXPECT_EQ(hello_reply_version(from_hex("4455020501000002")), 2);
    EXPECT_EQ(hello_reply_version(from_hex("4455020501000003")), 2);
}

TEST(DuPacket, CopyItems) {
    // Type 9 with count 3 but only two complete items: both read, the list is not complete.
    Bytes d = du_header(kDuAckCopies, 9);
    // The fixed part of type 9 is two 32-bit fields and then the item count, which lands at index
    // 15, so the items start at 16.
    put_u32_le(d, 5);
    put_u32_le(d, 0);
    d.push_back(3);
    // Each item is a 32-bit sequence number, a 16-bit length and that many bytes.
    put_u32_le(d, 1);
    put_u16_le(d, 2);
    d.push_back('a');
    d.push_back('b');
    put_u32_le(d, 2);
    put_u16_le(d, 1);
    d.push_back('c');
    put_u32_le(d, 3);
    // The third item claims five bytes but only one follows, so it is not returned.
    put_u16_le(d, 5);
    d.push_back('x');  // runs past the end
    CopyItems items = read_copy_items(d, 16, d[15]);
    ASSERT_EQ(items.items.size(), 2u);
    EXPECT_FALSE(items.complete);
    EXPECT_EQ(items.items[0].seq, 1u);
    EXPECT_EQ(std::string(items.items[0].bytes.begin(), items.items[0].bytes.end()), "ab");
    EXPECT_EQ(items.items[1].seq, 2u);

    // An item longer than 1200 ends the list.
    Bytes big = du_header(kDuAckCopies, 9);
    put_u32_le(big, 0);
    put_u32_le(big, 0);
    big.push_back(1);
    put_u32_le(big, 1);
    // All 1201 bytes are present, yet the list still comes back empty.
    put_u16_le(big, 1201);
    big.resize(big.size() + 1201, 0);
    EXPECT_TRUE(read_copy_items(big, 16, 1).items.empty());

    // Type 8 with all items read: the rest is the packet's own chunk.
    Bytes data = du_header(kDuDataCopies, 9);
    // Type 8 carries one more 32-bit field, moving the count to index 19 and the items to 20.
    put_u32_le(data, 7);
    put_u32_le(data, 0);
    put_u32_le(data, 0);
    data.push_back(1);
    put_u32_le(data, 6);
    put_u16_le(data, 1);
    data.push_back('p');
    data.push_back('q');
    CopyItems own = read_copy_items(data, 20, data[19]);
    EXPECT_TRUE(own.complete);
    // end points just past the first item's payload 'p', leaving 'q' as the one byte after the
    // list.
    EXPECT_EQ(data.size() - own.end, 1u);
}

}  // namespace
}  // namespace tevra::core::nettest
