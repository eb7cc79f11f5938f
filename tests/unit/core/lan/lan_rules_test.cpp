// The rules LAN sharing applies to addresses, datagrams and request lines.
#include <gtest/gtest.h>

#include "core/lan/lan.h"

namespace tevra::core {
namespace {

// Every case shares port 47120, and the parsed optional is dereferenced unchecked, so only
// well-formed dotted addresses may be passed.
platform::Ipv4Endpoint at(const char* address) {
    return *platform::Ipv4Endpoint::parse(address, 47120);
}

TEST(LanRules, LanPeersAreThePrivateLinkLocalAndLoopbackRanges) {
    struct Case {
        const char* address;
        bool lan;
    };
    for (const Case& c :
         {Case{"10.0.0.1", true}, Case{"10.255.255.255", true}, Case{"172.16.0.1", true},
          Case{"172.31.255.254", true}, Case{"172.15.255.255", false}, Case{"172.32.0.0", false},
          Case{"192.168.1.20", true}, Case{"192.169.0.1", false}, Case{"169.254.3.4", true},
          Case{"127.0.0.1", true}, Case{"127.9.9.9", true}, Case{"8.8.8.8", false},
          Case{"11.0.0.1", false}, Case{"0.0.0.0", false}, Case{"255.255.255.255", false}}) {
        EXPECT_EQ(is_lan_peer(at(c.address)), c.lan) << c.address;
    }
    // With the second argument false even a private address is refused, so that flag holds
    // regardless of the range.
    EXPECT_FALSE(is_lan_peer(at("192.168.1.1"), /*is_ipv4=*/false));
}

// All four inputs must agree: the payload byte for byte, with no trimming of a trailing newline, a
// LAN sender, and both flags true.
TEST(LanRules, OnlyTheExactQueryFromALanPeerIsAnsweredWhileSharing) {
    EXPECT_TRUE(should_answer_query("TEVRA-LAN?", at("192.168.0.7"), true, true));
    EXPECT_FALSE(should_answer_query("TEVRA-LAN?", at("93.184.216.34"), true, true));
    EXPECT_FALSE(should_answer_query("TEVRA-LAN?", at("192.168.0.7"), false, true));
    EXPECT_FALSE(should_answer_query("TEVRA-LAN?\n", at("192.168.0.7"), true, true));
    EXPECT_FALSE(should_answer_query("TEVRA-LAN!", at("192.168.0.7"), true, true));
    EXPECT_FALSE(should_answer_query("TEVRA-LAN?", at("192.168.0.7"), true, false));
}

// Only GET /blob/ followed by exactly 64 hex digits of either case is accepted, ending at a space
// or the line end; the name comes back with its case kept, while 63 or 65 digits, a non-hex digit,
// a path, another method, a cut-off line or empty text give nullopt.
TEST(LanRules, RequestLines) {
    const std::string hex(64, 'a');
    const std::string upper = "0123456789ABCDEF0123456789abcdef0123456789ABCDEF0123456789abcdef";
    struct Case {
        std::string line;
        std::optional<std::string> name;
    };
    for (const Case& c : {
             Case{"GET /blob/" + hex + " HTTP/1.1\r\n", hex},
             Case{"GET /blob/" + upper + " HTTP/1.1\r\n", upper},
             Case{"GET /blob/" + hex + "\n", hex},
             Case{"GET /blob/" + hex.substr(1) + " HTTP/1.1\r\n", std::nullopt},
             Case{"GET /blob/" + hex + "a HTTP/1.1\r\n", std::nullopt},
             Case{"GET /blob/" + hex.substr(1) + "g HTTP/1.1\r\n", std::nullopt},
             Case{"GET /blob/../../etc/passwd HTTP/1.1\r\n", std::nullopt},
             Case{"POST /blob/" + hex + " HTTP/1.1\r\n", std::nullopt},
             Case{"GET /blob", std::nullopt},
             Case{"", std::nullopt},
         }) {
        EXPECT_EQ(requested_blob_name(c.line), c.name) << c.line;
    }
}

}  // namespace
}  // namespace tevra::core
