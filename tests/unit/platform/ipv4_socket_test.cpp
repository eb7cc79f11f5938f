/*
 * Checks Ipv4Socket's UDP helpers over the loopback address. A receive into a buffer smaller than
 * the datagram still returns the datagram's full length, and an empty non-blocking socket reports
 * timed_out. A connected socket whose peer port is closed gets an error other than a time-out.
 */
#include "platform/ipv4_socket.h"

#include <gtest/gtest.h>

#include <array>

namespace tevra::platform {
namespace {

TEST(Ipv4Socket, ALongerDatagramShowsItsRealLength) {
    std::error_code ec;
    // Port 0 lets the system pick a free port, which local_port then reads back.
    Ipv4Socket server = Ipv4Socket::udp_bound_to({0x7F000001, 0}, ec);
    ASSERT_FALSE(ec);
    std::uint16_t port = server.local_port(ec);
    Ipv4Socket client = Ipv4Socket::udp_connected({0x7F000001, port}, ec);
    ASSERT_FALSE(ec);
    std::array<std::uint8_t, 100> big{};
    client.send(big, ec);
    ASSERT_FALSE(ec);
    server.set_read_timeout_us(std::chrono::seconds(5), ec);
    std::array<std::uint8_t, 64> small{};
    Ipv4Endpoint from;
    bool v4 = false;
    // The 100-byte datagram goes into a 64-byte buffer, yet the count returned is 100.
    EXPECT_EQ(server.receive_from(small, from, v4, ec), 100u);
    // Nothing waiting on a non-blocking socket reads as a time-out.
    client.set_nonblocking(true, ec);
    ec.clear();
    client.receive_datagram(small, ec);
    EXPECT_EQ(ec, std::errc::timed_out);
    // The connected side reports the real length as well.
    server.send_to(big, from, ec);
    client.set_nonblocking(false, ec);
    client.set_read_timeout_us(std::chrono::seconds(5), ec);
    ec.clear();
    EXPECT_EQ(client.receive_datagram(small, ec), 100u);
    EXPECT_FALSE(ec);
}

TEST(Ipv4Socket, ClosedUdpPortIsARefusedReceiveNotATimeOut) {
    std::error_code ec;
    std::uint16_t port;
    {
        // This socket closes at the end of the block, which leaves its port with nobody listening.
        Ipv4Socket gone = Ipv4Socket::udp_bound_to({0x7F000001, 0}, ec);
        port = gone.local_port(ec);
    }
    Ipv4Socket client = Ipv4Socket::udp_connected({0x7F000001, port}, ec);
    ASSERT_FALSE(ec);
    std::array<std::uint8_t, 8> d{};
    client.send(d, ec);
    client.set_read_timeout_us(std::chrono::seconds(5), ec);
    ec.clear();
    std::array<std::uint8_t, 64> buf{};
    client.receive_datagram(buf, ec);
    // The refusal of the earlier send shows up on this receive as an error that is not timed_out.
    EXPECT_TRUE(ec);
    EXPECT_NE(ec, std::errc::timed_out);
}

}  // namespace
}  // namespace tevra::platform
