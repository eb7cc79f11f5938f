// Host-name lookup through the system's resolver, for servers named by host name (the mod's own
// lobby servers). Blocks for as long as the resolver takes; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tevra::platform {

// The first IPv4 address (host byte order) of the resolver's answer for (`host`, `port`); none
// when the lookup fails or gives only addresses of other families.
std::optional<std::uint32_t> resolve_first_ipv4(const std::string& host, std::uint16_t port);

}  // namespace tevra::platform
