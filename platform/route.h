// The route to a server, as the community event stream watches it: the first address a host name
// resolves to, and the local address this computer would use toward it (which changes when the
// computer moves to another network). Any thread; each call blocks for at most one name lookup.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tevra::platform {

struct IpAddress {
    std::string text;  // "192.0.2.1" or "2001:db8::1" (no brackets, no port)
    bool v6 = false;
    std::uint16_t port = 0;
    bool operator==(const IpAddress&) const = default;
};

// The first address of the system's name lookup of `host` (a name or a literal address, IPv6
// without brackets) with `port`; none when the lookup fails or gives nothing.
std::optional<IpAddress> resolve_first_address(const std::string& host, std::uint16_t port);

// The local IP address of a UDP socket connected toward `remote` (no packet is sent); none when
// any step fails.
std::optional<std::string> local_address_toward(const IpAddress& remote);

}  // namespace tevra::platform
