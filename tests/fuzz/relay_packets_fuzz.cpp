// What relays send: DU datagrams, framed stream messages, their JSON reports, the relay list and
// Relay.ini. Whatever arrives is ignored or read, and every item read lies inside the datagram.
#include <span>

#include "core/nettest/du_packet.h"
#include "core/nettest/relay_list.h"
#include "core/nettest/udp_peer.h"
#include "tests/fuzz/fuzz_support.h"

namespace nettest = tevra::core::nettest;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const std::uint32_t session = size >= 7 ? nettest::read_u32_le(bytes, 3) : 1;
    (void)nettest::accepted_du_type(bytes, session);
    (void)nettest::hello_reply_version(bytes);
    if (size > 0) {
        const auto copies = nettest::read_copy_items(bytes, 1, data[0]);
        for (const auto& item : copies.items) {
            if (item.bytes.data() < bytes.data() ||
                item.bytes.data() + item.bytes.size() > bytes.data() + bytes.size()) {
                tevra::fuzz::broken_promise("a copy item reaches outside its datagram");
            }
        }
        if (copies.end > size) tevra::fuzz::broken_promise("copy items end past the datagram");
    }
    nettest::Bytes buffer(bytes.begin(), bytes.end());
    (void)nettest::take_framed_messages(buffer);
    (void)nettest::parse_relay_json(bytes);
    const auto text = tevra::fuzz::as_text(data, size);
    (void)nettest::parse_relay_ini(text);
    (void)nettest::verify_relay_list(text, "5g8Fj/3mbrr2xZqRbSjb8E8IQ93ZxZuqiL0gG7TE3Ls=");
    return 0;
}
