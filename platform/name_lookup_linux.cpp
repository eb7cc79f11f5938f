/*
 * Resolves a host name with getaddrinfo and returns the first IPv4 address in the answer, in host
 * byte order. Addresses of other families in the list are skipped, not treated as errors.
 */
#include "platform/name_lookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <memory>

namespace tevra::platform {

std::optional<std::uint32_t> resolve_first_ipv4(const std::string& host, std::uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    // A nonzero code and an empty answer are both failures. Neither leaves a list that needs
    // freeing.
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr) {
        return std::nullopt;
    }
    // Frees the whole answer list on every return below.
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owner(found, &freeaddrinfo);
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        if (a->ai_family == AF_INET && a->ai_addr != nullptr) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
            return ntohl(in->sin_addr.s_addr);
        }
    }
    return std::nullopt;
}

}  // namespace tevra::platform
